// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/time_series.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "analysis/series/fits_table.h"
#include "analysis/series/flux.h"
#include "analysis/text/fields.h"
#include "analysis/text/name_text.h"
#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

// The delimiter of a line: the most frequent of tab, comma and semicolon
// outside quotes (ties in that order), else runs of blanks. As in a record,
// only a quote that starts a field opens quoting: 5" seeing is text.
char detect_delimiter(std::string_view line, bool decimal_comma) {
  // Commas are left out of the count when they are decimal marks: "2459000,5;12,3" counts two
  // commas and one semicolon and would split at the commas, but with decimal_comma it counts no
  // comma and gives ';'.
  std::size_t tabs = 0, commas = 0, semicolons = 0;
  bool quoted = false;
  bool field_start = true;
  for (const char c : line) {
    if (quoted) {
      // field_start stays true through a quoted stretch, so a doubled quote inside a quoted field
      // closes quoting and at once opens it again, and the delimiters after it stay uncounted.
      quoted = c != '"';
      continue;
    }
    if (c == '"' && field_start) {
      quoted = true;
      continue;
    }
    field_start = RecordScan::may_delimit(static_cast<unsigned char>(c), '\0');
    tabs += c == '\t';
    commas += c == ',' && !decimal_comma;
    semicolons += c == ';';
  }
  const std::size_t most = std::max({tabs, commas, semicolons});
  if (most == 0) return ' ';
  // The tests run in the order of preference: two tabs and two commas give a tab, two commas and
  // two semicolons a comma.
  if (tabs == most) return '\t';
  return commas == most ? ',' : ';';
}

// The value of a field that is wholly a finite number, by the same spelling
// as parse_decimal() but through the one-pass conversion the data-file reader
// uses: every row converts two or three of them.
std::optional<double> field_number(std::string_view field) {
  // leading_decimal() gives the length it converted, so comparing that with the field's length
  // refuses trailing text: "12.3x" is no number though it starts with one. Infinities and NaN are
  // refused as well, so a value returned here can go straight into arithmetic.
  double value = 0.0;
  if (field.empty() || leading_decimal(field, value) != field.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// "2459000,5": the comma becomes the point; a point is no decimal mark here.
// Out of the common path, which has no copy to make.
[[gnu::noinline]] std::optional<double> comma_number(std::string_view field) {
  // The copy lives on the stack, and a field of more than 64 characters counts as no number. Every
  // comma is replaced, so "1,234,567" becomes "1.234.567", which is not wholly a number and is
  // refused by field_number().
  std::array<char, 64> text;
  if (field.size() > text.size() || field.find('.') != std::string_view::npos) return std::nullopt;
  std::copy(field.begin(), field.end(), text.begin());
  std::replace(text.begin(), text.begin() + static_cast<long>(field.size()), ',', '.');
  return field_number(std::string_view(text.data(), field.size()));
}

// The empty string is not all digits, and neither is "-1" or "2.0"; resolve() looks such a choice
// up as a column name.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Prepares everything next() needs: the options settled, the file open, the delimiter known, the
// header taken and the columns chosen. The order matters, since a FITS table replaces options_ and
// the text to read, the delimiter decides how the first record splits, and the column names are
// looked up in the header that record may be.
TimeSeriesReader::TimeSeriesReader(const std::string& file_name, const TimeSeriesOptions& options,
                                   bool inspecting)
    : name_(file_name),
      options_(options),
      inspecting_(inspecting),
      band_filter_(options.band),
      keep_fainter_than_(options.keep_fainter_than) {
  // A stitched reader opens no file of its own; each part has its own reader, and next() then only
  // hands out the rows gathered.
  if (!options_.stitch.empty()) {
    stitch_files();
    return;
  }
  // The loaded list takes the place of the file's name in options_, so a copy of the options made
  // later, as in clean(), carries the list itself and exclusions_of() returns it without reading
  // the file again.
  options_.exclude = exclusions_of(name_, options_);
  file_ = open_data_file(name_, FileKinds::any);
  // peek() fills the buffer without consuming a byte, so the format can be judged from the file's
  // start and a text file still be read from there. An empty file gives -1 and is not tested.
  if (peek() != -1 &&
      looks_like_fits(name_, std::string_view(reinterpret_cast<const char*>(buffer_.data() + pos_),
                                              len_ - pos_))) {
    open_fits_table();
  }
  // A UTF-8 byte order mark is stepped over; left in, it would become part of the first field, and
  // a header's "time" or a first number would not be recognised.
  if (peek() == 0xEF && len_ - pos_ >= 3 && buffer_[pos_ + 1] == 0xBB &&
      buffer_[pos_ + 2] == 0xBF) {
    pos_ += 3;
  }
  if (options_.delimiter) {
    const char d = *options_.delimiter;
    if (d != ',' && d != '\t' && d != ';' && d != ' ') {
      throw RunError(ErrorNumber::field,
                     "the delimiter must be a comma, a tab, a semicolon or blanks");
    }
    if (d == ',' && options_.decimal_comma) {
      throw RunError(ErrorNumber::field,
                     "with a decimal comma, the delimiter must be a semicolon, a tab or blanks");
    }
  }
  // The first line decides the delimiter (unless given) and whether it is a header.
  delimiter_ = options_.delimiter ? *options_.delimiter : '\0';
  // A first record with text and no number at all is the header. "time,mag,band" is one;
  // "2459000.5,12.3,V" has numbers beside its text and is data, and so is a record whose fields
  // are all empty.
  if (read_record()) {
    bool any_number = false;
    bool any_text = false;
    for (std::size_t f = 0; f < record_.size(); ++f) {
      const std::string_view field = record_[f];
      if (number(field))
        any_number = true;
      else if (!field.empty())
        any_text = true;
    }
    if (any_text && !any_number) {
      // The names are copied, because the next record read replaces what record_ holds.
      for (std::size_t f = 0; f < record_.size(); ++f) header_.emplace_back(record_[f]);
    } else {
      // The record just read is the first row of data. It stays in record_, and the loops that
      // read rows test pending_ before they call read_record(), or this row would be lost.
      pending_ = true;
    }
  }
  if (delimiter_ == '\0') delimiter_ = ' ';  // an empty file
  choose_columns(options_);
  // Cleaning comes last because it needs the finished options. options_.cleaning is already set in
  // a reader that the cleaner itself opens, which keeps that reader from starting another
  // cleaning.
  if (!inspecting_ && !options_.cleaning && (options_.clip || options_.offsets_by)) clean();
}

// Reads each file to its end with a reader of its own and brings every band of every file to a
// median flux of 1 relative to the zero point, so that files on different scales join into one
// series. All rows are held in memory.
void TimeSeriesReader::stitch_files() {
  if (options_.exclude || options_.exclude_file || options_.clip || options_.offsets_by)
    throw RunError(ErrorNumber::field,
                   "stitched files keep each file's line numbers, so exclusions, clipping and "
                   "offsets between groups, which name rows by their line, cannot take them");
  TimeSeriesOptions one = options_;
  // Without this, the reader of each part would find the list again and stitch in its turn,
  // without end.
  one.stitch.clear();
  one.keep_fainter_than = false;
  std::vector<std::string> files{name_};
  files.insert(files.end(), options_.stitch.begin(), options_.stitch.end());
  std::vector<std::string> names;
  for (const std::string& file : files) {
    TimeSeriesReader part(file, one, inspecting_);
    std::vector<TimeSeriesRow> rows;
    TimeSeriesRow row;
    while (part.next(row)) rows.push_back(row);
    // The first file speaks for the whole: its header, columns and time kind become this reader's
    // own, so time_system() below answers for that file when a later one is compared with it.
    if (stitched_.empty()) {
      header_ = part.header_;
      columns_ = part.columns_;
      time_kind_ = part.time_kind_;
      from_flux_ = part.from_flux_;
      delimiter_ = part.delimiter_;
    } else if (part.time_system() != time_system()) {
      throw RunError(ErrorNumber::field, quoted_name(file) + " counts its times in " +
                                             part.time_system() + ", " + quoted_name(name_) +
                                             " in " + time_system() +
                                             ": stitched files must share one time system");
    }
    for (const std::string& band : part.bands_seen_) bands_seen_.insert(band);
    skipped_count_ += part.skipped_count_;
    // The line kept is counted within the file it was found in, not along the joined series.
    if (first_skipped_line_ == 0) first_skipped_line_ = part.first_skipped_line_;
    const FlaggedRows flags = part.flagged();
    flagged_count_ += flags.count;
    if (first_flagged_line_ == 0) first_flagged_line_ = flags.first_line;
    // The median flux of each band, relative to the zero point's.
    StitchedFile account{file, static_cast<long>(rows.size()), {}};
    // The bands are taken from the rows themselves, so each has at least one flux and the median
    // below has something to stand on.
    std::vector<std::string> bands;
    for (const TimeSeriesRow& r : rows)
      if (std::find(bands.begin(), bands.end(), r.band) == bands.end()) bands.push_back(r.band);
    for (const std::string& band : bands) {
      std::vector<double> flux;
      for (const TimeSeriesRow& r : rows)
        if (r.band == band) flux.push_back(std::pow(10.0, -0.4 * (r.mag - options_.zero_point)));
      // After nth_element the value at half is in its sorted place and those before it are no
      // greater. With an even count the other middle value is therefore the largest of the front
      // part: for fluxes 1, 4, 2, 3, half is 2, flux[2] is 3, the largest before it is 2, and the
      // median is 2.5.
      const std::size_t half = flux.size() / 2;
      std::nth_element(flux.begin(), flux.begin() + static_cast<std::ptrdiff_t>(half), flux.end());
      double median = flux[half];
      if (flux.size() % 2 == 0)
        median = (median + *std::max_element(flux.begin(),
                                             flux.begin() + static_cast<std::ptrdiff_t>(half))) /
                 2;
      // Adding 2.5 log10(median) to a magnitude is dividing its flux by the median. With a zero
      // point of 20, a band whose median lies at magnitude 22.5 has a median flux of 0.1, so the
      // shift is -2.5 and its median row moves to 20.
      const double shift = 2.5 * std::log10(median);
      for (TimeSeriesRow& r : rows)
        if (r.band == band) r.mag += shift;
      account.median_flux.emplace_back(band, median);
    }
    // Recorded for a file without rows too, since a non-empty stitched_ is what tells next() that
    // this reader is a stitched one.
    stitched_.push_back(std::move(account));
    stitched_rows_.insert(stitched_rows_.end(), std::make_move_iterator(rows.begin()),
                          std::make_move_iterator(rows.end()));
  }
}

// Called once, at the end of construction, when no row has been handed out: the cleaner goes
// through the whole file first, and next() then applies its result row by row.
void TimeSeriesReader::clean() {
  if (!options_.cleaner) {
    throw RunError(ErrorNumber::field,
                   "sigma clipping and offsets between groups need a model this reader lacks");
  }
  // The cleaner reads the rows as they are, with this reader's options.
  TimeSeriesOptions raw = options_;
  // An empty Cleaning, not a null pointer: that it is set stops a reader constructed with these
  // options from calling clean() again.
  raw.cleaning = std::make_shared<const Cleaning>();
  // From here next() drops the lines listed as clipped and subtracts the groups' offsets, both out
  // of this result.
  options_.cleaning = std::make_shared<const Cleaning>(options_.cleaner->clean(name_, raw));
}

// The table's rows become the text read from here on, its header the options
// it implies; its row N is line N.
void TimeSeriesReader::open_fits_table() {
  // The table is read through file_ while that is still the data file; only afterwards is file_
  // replaced by a stream over the text.
  FitsTable table = read_fits_table(name_, file_.get(), options_);
  options_ = std::move(table.options);
  // band_filter_ was copied from the options at construction, so it has to follow when they are
  // replaced.
  band_filter_ = options_.band;
  table_text_ = std::move(table.text);
  fits_direct_ = table.direct;
  fits_columns_ = std::move(table.columns);
  fits_dropped_ = std::move(table.dropped);
  // fmemopen reads the string's own storage and makes no copy, so table_text_ must be in its final
  // place before this call and must not change while file_ is open.
  file_.reset(fmemopen(table_text_.data(), table_text_.size(), "r"));
  if (file_ == nullptr) throw read_error(name_);
  pos_ = len_ = 0;
  eof_ = false;
  line_ = 0;
}

// At the end of the rows: a list of exclusions none of which was a row is
// another file's, never silently of no effect.
void TimeSeriesReader::check_exclusions_met() const {
  // One exclusion met is enough to show that the list belongs to this file. The check makes sense
  // only after the last row, so a caller that stops early does not get it.
  if (!options_.exclude || options_.exclude->empty() || excluded_count_ > 0) return;
  const Exclusions& x = *options_.exclude;
  throw RunError(ErrorNumber::field,
                 "no row of " + quoted_name(name_) + " is among the " + std::to_string(x.size()) +
                     (x.size() == 1 ? " exclusion" : " exclusions") +
                     (x.source.empty() ? std::string() : " of " + quoted_name(x.source)) +
                     ": they are another file's");
}

// Inline: three fields of every row go through it.
inline std::optional<double> TimeSeriesReader::number(std::string_view field) const {
  return options_.decimal_comma ? comma_number(field) : field_number(field);
}

// A time, magnitude or error field that is no number: one written with the
// other decimal mark is no missing value, and is refused with the option that
// reads it. Out of the common path, where every row's fields are numbers.
void TimeSeriesReader::other_mark(std::string_view field, const char* what) const {
  // Returning means that the field is merely missing or plain text, such as "NA", and the caller
  // decides what becomes of the row. Only a field that would be a number under the other mark is
  // refused here: "12,5" when points are read, "12.5" when commas are.
  if (field.empty()) return;
  if (options_.decimal_comma) {
    if (field_number(field)) {
      fail(record_line_, std::string("the ") + what + " " + quoted_field(field) +
                             " is written with a decimal point, where a decimal comma is "
                             "read (--decimal comma): a point is then no decimal mark");
    }
  } else if (field.find(',') != std::string_view::npos && comma_number(field)) {
    fail(record_line_, std::string("the ") + what + " " + quoted_field(field) +
                           " is not a number: numbers written with a decimal comma are "
                           "read with --decimal comma (tessivar.load(decimal=\"comma\"))");
  }
}

// Whether the current row's quality flag says to leave it out.
bool TimeSeriesReader::flagged_row() const {
  // Needs a quality column: next() asks only when columns_.quality is not 0, as the index below
  // would otherwise wrap round. A row too short to reach the column, or with an empty flag, counts
  // as good.
  if (columns_.quality > record_.size()) return false;
  const std::string_view flag = record_[columns_.quality - 1];
  if (flag.empty()) return false;
  // Flags are read with a decimal point whatever the decimal_comma option says.
  const auto number = field_number(flag);
  if (!number) {
    fail(record_line_, "the quality flag " + quoted_field(flag) + " in the column " +
                           quoted_field(column_name(columns_.quality)) +
                           " is not a number (0 for a good row); --keep-flagged "
                           "(tessivar.load(keep_flagged=True)) reads the rows without their flags");
  }
  // Compared as a number, so "0" and "0.0" both mean a good row.
  return *number != 0.0;
}

// Moves the unread bytes to the front and reads more after them; false when
// nothing more came, the unread bytes moved all the same.
bool TimeSeriesReader::fill() {
  // Moves bytes, so a view into the buffer no longer holds after a call. There must also be free
  // space in the buffer: with none, fread would be asked for 0 bytes, return 0 and be taken for
  // the end of the file. whole_row() gives up on a row well before that point.
  if (eof_ || file_ == nullptr) return false;
  std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
  len_ -= pos_;
  pos_ = 0;
  errno = 0;
  const std::size_t got = std::fread(buffer_.data() + len_, 1, buffer_.size() - len_, file_.get());
  // A count of 0 means either the end or a failed read, and only ferror tells them apart. eof_
  // then keeps later calls from reading the stream again.
  if (got == 0) {
    if (std::ferror(file_.get()) != 0) throw read_error(name_);
    eof_ = true;
    return false;
  }
  len_ += got;
  return true;
}

// The byte comes back as 0 to 255, so -1 can only mean the end. It may call fill() and so move the
// buffer.
int TimeSeriesReader::peek() {
  if (pos_ < len_ || fill()) return buffer_[pos_];
  return -1;
}

// Does not return. flagged_row() and barycentric() rely on that: the one goes on to use the number
// it has just found missing, the other has no value to give.
void TimeSeriesReader::fail(long line, const std::string& what) const {
  throw RunError(ErrorNumber::field, "line " + std::to_string(line) + ": " + what, line);
}

// The unread row from pos_ to the first line end outside quotes, without
// consuming it; the buffer holds twice the longest row, so a row always fits.
// With the delimiter known, only a quote that starts a field opens quoting,
// so a stray quote inside a field (5" seeing) stays a character.
std::string_view TimeSeriesReader::whole_row() {
  // The common row: no quote before its line end, in the buffer already.
  const char* const start = reinterpret_cast<const char*>(buffer_.data()) + pos_;
  // A quote before the line feed sends the row to the scan below, since the line feed may belong
  // to a quoted field. So does a row whose line feed is not in the buffer yet, or a last line
  // without one.
  if (const auto* lf = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_))) {
    const auto length = static_cast<std::size_t>(lf - start);
    if (std::memchr(start, '"', length) == nullptr) {
      // A carriage return ends the row as well, whether a line feed follows at once or not: for
      // "1,2\r\n" the row is the three bytes "1,2".
      const auto* cr = static_cast<const char*>(std::memchr(start, '\r', length));
      const std::string_view row(start,
                                 static_cast<std::size_t>((cr != nullptr ? cr : lf) - start));
      if (row.size() > max_row_length) {
        fail(record_line_, "a row is longer than " + std::to_string(max_row_length) + " bytes");
      }
      return row;
    }
  }
  std::size_t i = pos_;
  // The scan keeps its quoting state across refills, so a quoted field may run over the edge of
  // the buffer.
  RecordScan scan(delimiter_);
  for (;;) {
    if (i == len_) {
      const std::size_t offset = i - pos_;
      // Tested before each refill, which keeps the unread bytes within what the buffer can hold
      // with space left to read more.
      if (offset > max_row_length) {
        // Whether the quote closes further on is not known: the row is too long either way.
        fail(record_line_, "a row is longer than " + std::to_string(max_row_length) + " bytes" +
                               (scan.quoted() ? " (a quoted field runs on past that)" : ""));
      }
      // fill() moves the unread bytes to the front whether or not more came:
      // the row's end is counted from where its start now lies.
      const bool more = fill();
      i = pos_ + offset;
      // The end of the file ends the row, even inside quotes; split() is what reports a quote left
      // open.
      if (!more) break;
      continue;
    }
    if (scan.ends_at(buffer_[i])) break;
    ++i;
  }
  // Tested again because a row can pass the limit and still end inside the bytes already buffered,
  // where the test above is not reached.
  if (i - pos_ > max_row_length) {
    fail(record_line_, "a row is longer than " + std::to_string(max_row_length) + " bytes");
  }
  // The view points into the buffer and holds until the next fill().
  return std::string_view(reinterpret_cast<const char*>(buffer_.data()) + pos_, i - pos_);
}

// Reads the next line that is neither blank nor a comment into record_.
bool TimeSeriesReader::read_record() {
  for (;;) {
    // Skip blanks at the start of a line; a line end or '#' decides what it is.
    int c = peek();
    while (c == ' ' || c == '\t') {
      ++pos_;
      c = peek();
    }
    if (c == -1) return false;
    if (c == '\r' || c == '\n') {
      ++pos_;
      // The pair of carriage return and line feed counts as one line. peek() refills if the two
      // fall on either side of the buffer's edge.
      if (c == '\r' && peek() == '\n') ++pos_;
      // Lines are counted here and not where a record ends: a record leaves its own line end
      // unread, and the next call meets it first.
      ++line_;
      continue;
    }
    if (c == '#') {
      // Stops on the line end without taking it, so that the next turn of the loop counts the
      // line. Quotes in a comment have no effect.
      while (c != -1 && c != '\r' && c != '\n') {
        ++pos_;
        c = peek();
      }
      continue;
    }
    break;
  }
  record_line_ = line_;
  std::string_view row = whole_row();
  // True for the first record only, unless the delimiter was given; the one found then serves the
  // whole file.
  if (delimiter_ == '\0') {
    // Found, the delimiter decides which quotes open quoting, and so where
    // the record ends: the record is taken again as the split will read it.
    delimiter_ = detect_delimiter(row, options_.decimal_comma);
    row = whole_row();
  }
  split(row);
  // Consumes the row but not its line end. The bytes themselves stay in the buffer until a refill.
  pos_ += row.size();
  return true;
}

// Splits a row held whole in the buffer; its quoted line ends count as lines
// of the file.
void TimeSeriesReader::split(std::string_view row) {
  const FieldSplit::Fault fault = record_.split(row, delimiter_);
  line_ += record_.line_ends();
  if (fault == FieldSplit::Fault::unclosed_quote) {
    fail(record_line_, "a quoted field has no closing quote");
  }
  if (fault == FieldSplit::Fault::text_after_quote) {
    fail(record_line_, "text after the closing quote of a quoted field");
  }
}

// Turns a column choice into a position counted from 1. A choice that cannot be met is an error;
// without a choice, the header is searched for the usual names and the fallback is given when none
// is there, where 0 stands for no column.
std::size_t TimeSeriesReader::resolve(const std::optional<std::string>& choice, const char* what,
                                      std::initializer_list<std::string_view> names,
                                      std::size_t fallback) const {
  if (!choice) {
    for (std::size_t c = 0; c < header_.size(); ++c) {
      const std::string name = lowered(trimmed(header_[c]));
      // The order of the header decides, not that of the names: under "HJD,JD" the time is column
      // 1, though "jd" comes first in the list. The names must be in lower case, as the header's
      // are lowered for the comparison.
      if (std::find(names.begin(), names.end(), name) != names.end()) return c + 1;
    }
    return fallback;
  }
  const std::string_view wanted = trimmed(*choice);
  if (all_digits(wanted)) {
    std::size_t number = 0;
    for (const char c : wanted) {
      // Held at 1000000 in every step, so a long string of digits cannot overflow; "99999999999"
      // becomes 1000000.
      number = std::min<std::size_t>(number * 10 + static_cast<std::size_t>(c - '0'), 1000000);
    }
    if (number == 0) {
      throw RunError(ErrorNumber::field,
                     std::string("the ") + what + " column is 0: columns count from 1");
    }
    // Without a header there is no width to compare with yet; next() then finds a row too short
    // for the columns it needs.
    if (!header_.empty() && number > header_.size()) {
      throw RunError(ErrorNumber::field, std::string("the ") + what + " column is " +
                                             std::to_string(number) + ", but the header has " +
                                             std::to_string(header_.size()) +
                                             " columns: " + joined(header_, quoted_field));
    }
    return number;
  }
  if (header_.empty()) {
    throw RunError(ErrorNumber::field, std::string("no column named ") + quoted_field(wanted) +
                                           " for the " + what +
                                           ": the file has no header row; give the column's "
                                           "number instead");
  }
  const std::string key = lowered(wanted);
  for (std::size_t c = 0; c < header_.size(); ++c) {
    if (lowered(trimmed(header_[c])) == key) return c + 1;
  }
  throw RunError(ErrorNumber::field, std::string("no column named ") + quoted_field(wanted) +
                                         " for the " + what + " (the header has " +
                                         joined(header_, quoted_field) + ")");
}

// Settles every column once, before the first row is read. Positions count from 1 and 0 means not
// used, and the rest of the reader tests for 0 before it takes an index from an optional column.
void TimeSeriesReader::choose_columns(const TimeSeriesOptions& options) {
  columns_.time = resolve(
      options.time_column, "time",
      {"time", "t", "jd", "hjd", "bjd", "mjd", "bjd_tdb", "hjd_utc", "btjd", "bkjd", "rjd"}, 1);
  if (options.flux_column) {
    if (options.mag_column) {
      throw RunError(ErrorNumber::field,
                     "a magnitude column and a flux column are both chosen: choose one of them");
    }
    columns_.mag = resolve(options.flux_column, "flux", {}, 0);
    from_flux_ = true;
    if (options.flux_err_column) {
      columns_.mag_err = resolve(options.flux_err_column, "flux error", {}, 0);
    } else {
      // With no error column chosen, one named after the flux column is looked for: "SAP_FLUX"
      // finds "sap_flux_err" or "sap_flux_error", or else a plain "flux_err".
      const std::string flux = lowered(trimmed(column_name(columns_.mag)));
      const std::string err = flux + "_err", error = flux + "_error";
      columns_.mag_err = resolve(std::nullopt, "flux error", {err, error, "flux_err"}, 0);
    }
    // Only an error column that was asked for makes a row too short for it a fault; one found by
    // its name may be missing from a row.
    mag_err_required_ = options.flux_err_column.has_value();
  } else {
    columns_.mag = resolve(options.mag_column, "magnitude", {"mag", "magnitude", "vmag"}, 0);
    // The fallback of 0 cannot be a real column, so it shows that no name matched before the
    // second column is taken as a guess.
    const bool guessed = columns_.mag == 0;
    if (guessed) columns_.mag = 2;
    // A flux taken for a magnitude turns every dip into a peak: never by default.
    if (!inspecting_ && guessed && columns_.mag <= header_.size() &&
        flux_like_name(header_[columns_.mag - 1])) {
      std::vector<std::string> fluxes;
      for (const std::string& name : header_) {
        // Columns of errors look like fluxes by name too, and are kept out of the list offered for
        // conversion.
        if (flux_like_name(name) && !lowered(name).ends_with("err") &&
            !lowered(name).ends_with("error")) {
          fluxes.push_back(name);
        }
      }
      throw RunError(
          ErrorNumber::field,
          "no column is named mag, magnitude or vmag, and column " + std::to_string(columns_.mag) +
              ", " + quoted_field(header_[columns_.mag - 1]) +
              ", holds a flux, not a magnitude: convert a flux column (" +
              joined(fluxes, quoted_field) +
              ") to magnitudes with a zero point (tessivar-cli --flux, tessivar.load(flux=...)), "
              "or choose the magnitude column");
    }
    // Of two or three columns the second is the magnitude; of more, a guess,
    // refused at the first data row (a file without one says so, as before),
    // and none shown for a dialog to offer (a flux is, to be converted).
    if (inspecting_ && guessed && header_.size() > 3 && !flux_like_name(header_[1])) {
      columns_.mag = 0;
    } else if (!inspecting_ && guessed && header_.size() > 3) {
      no_magnitude_ = "no column is named mag, magnitude or vmag, and the header names " +
                      std::to_string(header_.size()) + " columns (" +
                      joined(header_, quoted_field) +
                      "): choose the magnitude column (--mag COL, tessivar.load(mag=...)) or "
                      "convert a flux column to magnitudes (--flux COL, "
                      "tessivar.load(flux=...))";
    }
    columns_.mag_err = resolve(options.mag_err_column, "magnitude error",
                               {"magerr", "mag_err", "err", "uncertainty"}, 0);
    mag_err_required_ = options.mag_err_column.has_value();
  }
  columns_.band =
      resolve(options.band_column, "band", {"band", "filter", "passband", "filtercode"}, 0);
  // Object and group columns are used only when asked for, and so have no usual names to be found
  // by.
  columns_.object = options.object_column ? resolve(options.object_column, "object", {}, 0) : 0;
  columns_.group = options.offsets_by ? resolve(options.offsets_by, "group", {}, 0) : 0;
  if (!options.keep_flagged) {
    // The first match ends the loop through its own condition. With keep_flagged the column stays
    // 0, and next() then reads no flags.
    for (std::size_t c = 0; c < header_.size() && columns_.quality == 0; ++c) {
      const std::string name = lowered(trimmed(header_[c]));
      if (name == "quality" || name.ends_with("_quality")) columns_.quality = c + 1;
    }
  }
  // Each column was resolved on its own, so a choice can land on another's default: magnitude
  // column 1 in a file whose time is not named meets the time's fallback of 1.
  if (columns_.time == columns_.mag) {
    throw RunError(ErrorNumber::field, "the time and the magnitude are both column " +
                                           std::to_string(columns_.time) +
                                           ": choose another column for one of them");
  }
  if (band_filter_ && columns_.band == 0) {
    throw RunError(ErrorNumber::field,
                   "keeping only band " + quoted_field(*band_filter_) +
                       " needs a band column, and no column is named band, filter or passband: "
                       "choose the band column");
  }
  // A format given in the options wins over what the column's name says. A file without a header
  // has no name to go by, and its time kind stays unknown unless given.
  time_kind_ = options.time_format;
  if (!time_kind_ && columns_.time <= header_.size()) {
    time_kind_ = time_kind_of_column(header_[columns_.time - 1]);
  }
  // barycentric() uses time_kind_ without testing it, so an unknown kind has to stop here.
  if (options.to_bjd && !time_kind_) {
    throw RunError(ErrorNumber::field,
                   "the times cannot become barycentric dates: the time column " +
                       quoted_field(column_name(columns_.time)) +
                       " does not say what it counts; give the time format (jd, mjd, rjd, hjd, "
                       "bjd, btjd or bkjd)");
  }
}

std::string TimeSeriesReader::column_name(std::size_t column) const {
  if (column == 0) return "";
  if (column <= header_.size()) return header_[column - 1];
  return "column " + std::to_string(column);
}

// Conversion errors do not know the row they arose in; they are caught and thrown again with its
// line number.
double TimeSeriesReader::barycentric(double time) const {
  try {
    return to_bjd_tdb(time, *time_kind_, *options_.to_bjd);
  } catch (const RunError& error) {
    fail(record_line_, error.what());
  }
}

// bands_seen_, the excluded count and so the band and counts written here are complete only once
// next() has returned false, so call this after the last row.
void TimeSeriesReader::describe(SeriesProvenance& p) const {
  p.source = name_;
  // Starts at 1 because the first stitched file is name_ itself: two files give "a.csv + b.csv".
  for (std::size_t f = 1; f < stitched_.size(); ++f) p.source += " + " + stitched_[f].file;
  p.time_column = column_name(columns_.time);
  p.mag_column = column_name(columns_.mag);
  p.mag_err_column = column_name(columns_.mag_err);
  p.band_column = column_name(columns_.band);
  if (band_filter_) {
    p.band = *band_filter_;
  } else if (bands_seen_.size() == 1) {
    p.band = *bands_seen_.begin();  // the one band of the file
  }
  p.time_system = time_system();
  p.from_flux = from_flux_;
  p.zero_point = options_.zero_point;
  if (options_.exclude) {
    p.exclusions = options_.exclude->source.empty() ? "(given)" : options_.exclude->source;
    p.excluded_count = excluded_count_;
  }
  // Cleaning may have been done for offsets alone, so that it is set does not yet mean that rows
  // were to be clipped; the option is tested too.
  if (options_.clip && options_.cleaning) {
    p.clip_sigma = *options_.clip;
    p.clip_model = options_.cleaning->model;
    p.clipped_lines = options_.cleaning->clipped.lines;
    p.clipped_bands = options_.cleaning->clipped_bands;
    p.clipped_objects = options_.cleaning->clipped_objects;
  }
  if (options_.offsets_by && options_.cleaning) {
    p.offsets_by = column_name(columns_.group);
    p.offsets = options_.cleaning->offsets;
  }
}

std::string TimeSeriesReader::time_system() const {
  if (!time_kind_) return "unknown";
  const std::string label = time_system_label(*time_kind_);
  if (!options_.to_bjd) return label;
  // Times that are barycentric already keep their plain label even when to_bjd is given.
  // stitch_files() compares these strings, so a change of wording must be the same for all files.
  return *time_kind_ == TimeKind::bjd ? label : "BJD_TDB (from " + label + ")";
}

void TimeSeriesReader::fail_mixed_bands() const {
  TimeSeriesOptions all = options_;
  all.mixed_bands = true;
  std::string bands;
  std::size_t count = 0;
  // Goes through the file again from its start with a second reader, since this one stopped at the
  // first row of a second band and cannot say how many rows each has. count_bands() does not go
  // through next(), so it does not come back here.
  for (const auto& [band, rows] : count_bands(name_, all)) {
    if (count++ != 0) bands += ", ";
    bands += quoted_field(band) + " (" + std::to_string(rows) + (rows == 1 ? " row)" : " rows)");
  }
  throw RunError(ErrorNumber::field,
                 "the time series holds " + std::to_string(count) + " bands, " + bands +
                     ": choose one band, or take every band on its own; one curve of them "
                     "all would mix their magnitudes");
}

// The largest position a row must reach. An error column that was only found by name, and the
// quality column, are left out: where they are used, the row's length is tested instead.
std::size_t TimeSeriesReader::fields_needed() const {
  return std::max({columns_.time, columns_.mag, mag_err_required_ ? columns_.mag_err : 0,
                   columns_.band, columns_.object, columns_.group});
}

void TimeSeriesReader::note_band(std::string_view band) {
  // last_band_ starts empty, so any_band_noted_ is needed for a first row whose band is empty;
  // without it that band would pass for one already seen.
  if (any_band_noted_ && band == last_band_) return;  // rows often repeat the band just seen
  any_band_noted_ = true;
  last_band_.assign(band);
  if (bands_seen_.size() < max_bands_listed && !bands_seen_.contains(band)) {
    bands_seen_.emplace(band);
  }
}

// Takes records until one passes every test, and fills row from it. Exclusion, clipping and the
// band filter come before the numbers are read, so a row that is left out on those grounds may
// hold a bad time or magnitude without stopping the run.
bool TimeSeriesReader::next(TimeSeriesRow& row) {
  // Asks whether files were stitched, not whether there are rows, so a stitched series without any
  // ends here and does not go on to read records.
  if (!stitched_.empty()) {
    if (stitched_next_ == stitched_rows_.size()) return false;
    row = stitched_rows_[stitched_next_++];
    return true;
  }
  if (fits_direct_) return next_fits_row(row);
  const std::size_t needed = fields_needed();
  while (pending_ || read_record()) {
    pending_ = false;
    if (!no_magnitude_.empty()) throw RunError(ErrorNumber::field, no_magnitude_);
    // Past this test the time, magnitude, band, object and group fields can be indexed without
    // looking at the row's length again.
    if (record_.size() < needed) {
      const char* what = needed == columns_.time     ? "time"
                         : needed == columns_.mag    ? "magnitude"
                         : needed == columns_.band   ? "band"
                         : needed == columns_.object ? "object"
                         : needed == columns_.group  ? "group"
                                                     : "magnitude error";
      fail(record_line_, std::to_string(record_.size()) +
                             (record_.size() == 1 ? " field" : " fields") + ", too few for the " +
                             what + " in column " + std::to_string(needed));
    }
    if (!header_.empty() && record_.size() > header_.size()) extra_fields();
    // A time that is no number is passed on as NaN and not refused yet, so a row can be excluded
    // by its line whatever its time field holds.
    if (options_.exclude && options_.exclude->excludes(
                                record_line_, number(record_[columns_.time - 1]).value_or(NAN))) {
      ++excluded_count_;
      continue;
    }
    if (options_.cleaning && options_.cleaning->clipped.has_line(record_line_)) {
      ++clipped_count_;
      continue;
    }
    if (columns_.band != 0) {
      const std::string_view band = record_[columns_.band - 1];
      // Noted before the filter, so that when the wanted band is never met the error at the end
      // can name the bands that are there.
      note_band(band);
      if (band_filter_ && band != *band_filter_) continue;
      if (!band_filter_ && !options_.mixed_bands && bands_seen_.size() > 1) fail_mixed_bands();
      // Counted before the time and magnitude are read: a band whose rows are all skipped later
      // was still present, and is not reported as missing.
      ++matched_;
    }
    // Worked out before the time, because a time that is no number is forgiven in a flagged row
    // and an error in any other.
    const bool flagged = columns_.quality != 0 && flagged_row();
    const std::string_view time_field = record_[columns_.time - 1];
    const auto time = number(time_field);
    if (!time) {
      other_mark(time_field, "time");
      if (flagged) {  // a flagged cadence often has no time
        count_flagged();
        continue;
      }
      fail(record_line_, "the time " + quoted_field(time_field) + " is not a number");
    }
    // read is the number in the field and mag the magnitude made of it. They differ for a flux
    // that has no magnitude: read is then set and mag is not, and the row is skipped without a
    // question about its decimal mark.
    const auto read = number(record_[columns_.mag - 1]);
    const auto mag = from_flux_ && read ? flux_magnitude(*read, options_.zero_point) : read;
    if (!mag) {
      if (!read) other_mark(record_[columns_.mag - 1], from_flux_ ? "flux" : "magnitude");
      // Comes before the flag is acted on, so a flagged row without a magnitude counts as skipped
      // and not as flagged; no row is in both counts.
      if (skipped_count_++ == 0) first_skipped_line_ = record_line_;
      const std::string_view field = record_[columns_.mag - 1];
      // A field such as "<15.2" leaves 15.2 in fainter_than_, while the row still counts among the
      // skipped ones and is not returned.
      if (keep_fainter_than_ && field.starts_with('<')) {
        if (const auto limit = number(field.substr(1))) {
          TimeSeriesRow& kept = fainter_than_.emplace_back();
          kept.time = *time;
          kept.mag = *limit;
          if (columns_.band != 0) kept.band = record_[columns_.band - 1];
          kept.line = record_line_;
        }
      }
      continue;
    }
    if (flagged) {
      count_flagged();
      continue;
    }
    row.time = *time;
    if (options_.to_bjd) row.time = barycentric(*time);
    row.mag = *mag;
    row.mag_err = columns_.mag_err != 0 && columns_.mag_err <= record_.size()
                      ? number(record_[columns_.mag_err - 1])
                      : std::optional<double>();
    if (!row.mag_err && columns_.mag_err != 0 && columns_.mag_err <= record_.size()) {
      other_mark(record_[columns_.mag_err - 1], from_flux_ ? "flux error" : "magnitude error");
    }
    // The error of a magnitude depends on the flux as well as on its error. The flux is there to
    // use, since a row without one was skipped above.
    if (from_flux_ && row.mag_err) row.mag_err = flux_magnitude_error(*read, *row.mag_err);
    // The caller may pass the same row each time, so fields without a column are cleared;
    // otherwise they would keep what the row held before.
    if (columns_.band != 0)
      row.band = record_[columns_.band - 1];
    else
      row.band.clear();
    if (columns_.object != 0)
      row.object = record_[columns_.object - 1];
    else
      row.object.clear();
    if (columns_.group != 0) {
      row.group = record_[columns_.group - 1];
      // The offset belongs to a group within a band, so row.band has to be filled in first.
      if (options_.cleaning) row.mag -= options_.cleaning->offset_of(row.band, row.group);
    } else {
      row.group.clear();
    }
    row.line = record_line_;
    return true;
  }
  // Reached only when the records have run out; both checks need the counts of the whole file.
  check_exclusions_met();
  if (band_filter_ && matched_ == 0) {
    const std::vector<std::string> bands(bands_seen_.begin(), bands_seen_.end());
    throw RunError(ErrorNumber::field,
                   "no row has band " + quoted_field(*band_filter_) + " (the bands present are " +
                       (bands.empty() ? std::string("none") : joined(bands, quoted_field)) + ")");
  }
  return false;
}

void TimeSeriesReader::count_flagged() {
  if (flagged_count_++ == 0) first_flagged_line_ = record_line_;
}

// A row longer than the header: a decimal comma read as a delimiter, most
// often, and never a row to read by guess. Empty fields after the last
// column (a delimiter that ends each row) are no fields.
void TimeSeriesReader::extra_fields() const {
  for (std::size_t f = header_.size(); f < record_.size(); ++f) {
    // With two names in the header, "2459000.5,12.3,," has four fields and is accepted, as the
    // last two are empty, while "2459000,5,12,3" is refused at its third.
    if (record_[f].empty()) continue;
    fail(record_line_,
         std::to_string(record_.size()) + " fields, more than the " +
             std::to_string(header_.size()) + " columns the header names" +
             (delimiter_ == ',' ? " (numbers written with a decimal comma? such a file needs "
                                  "--decimal comma and semicolons, tabs or blanks between its "
                                  "fields)"
                                : ""));
  }
}

FlaggedRows TimeSeriesReader::flagged() const {
  // Without a quality column the position is 0, and column_name() gives the empty string for it.
  return {flagged_count_, first_flagged_line_, column_name(columns_.quality)};
}

// Reads the file to its end before anything else is asked of the reader, because the counts and
// the band are final only then.
TimeSeries read_time_series(const std::string& file_name, const TimeSeriesOptions& options) {
  TimeSeriesReader reader(file_name, options);
  TimeSeries series;
  series.rows.reserve(reader.fits_dropped_.size());  // a FITS table's rows, known at once
  TimeSeriesRow row;
  while (reader.next(row)) series.rows.push_back(row);
  // Works on all the rows together, so it has to wait until the last one is in.
  detrend_rows(series.rows, options.detrend);
  series.fainter_than = reader.fainter_than();
  series.skipped_count = reader.skipped_count();
  series.first_skipped_line = reader.first_skipped_line();
  series.excluded_count = reader.excluded_count();
  series.clipped_count = reader.clipped_count();
  reader.describe(series.provenance);
  series.flagged = reader.flagged();
  const TimeSeriesColumns& columns = reader.columns();
  series.time_column = reader.column_name(columns.time);
  series.mag_column = reader.column_name(columns.mag);
  series.mag_err_column = reader.column_name(columns.mag_err);
  series.band_column = reader.column_name(columns.band);
  series.time_system = reader.time_system();
  series.from_flux = reader.from_flux();
  return series;
}

// A list given outright wins over a file, and null comes back when neither is given.
std::shared_ptr<const Exclusions> exclusions_of(const std::string& file_name,
                                                const TimeSeriesOptions& options) {
  if (options.exclude || !options.exclude_file) return options.exclude;
  // "auto": the file the window keeps beside the data, where there is one.
  const bool own = *options.exclude_file == "auto";
  const std::string path = own ? exclusions_file_of(file_name) : *options.exclude_file;
  std::error_code ec;
  // Only the "auto" file may be absent; a file named by the user goes on to be read. An error
  // while looking counts as absent, since this form of exists() does not throw.
  if (own && !std::filesystem::exists(path, ec)) return nullptr;
  return std::make_shared<const Exclusions>(read_exclusions(path));
}

std::vector<std::pair<std::string, long>> count_bands(const std::string& file_name,
                                                      const TimeSeriesOptions& options) {
  TimeSeriesOptions unfiltered = options;
  // Dropped because choose_columns() would refuse a band filter without a band column, or a
  // conversion of times of unknown kind, and neither matters for counting.
  unfiltered.band.reset();
  unfiltered.to_bjd.reset();
  TimeSeriesReader reader(file_name, unfiltered, true);
  std::vector<std::pair<std::string, long>> counts;
  const std::size_t column = reader.columns_.band;
  if (column == 0) return counts;
  // Takes the records directly and not through next(), so rows that a run would skip, exclude or
  // refuse for their numbers are counted too.
  while (reader.pending_ || reader.read_record()) {
    reader.pending_ = false;
    if (reader.record_.size() < column) continue;
    const std::string_view band = reader.record_[column - 1];
    // A plain search through the vector keeps the bands in the order in which they first appear.
    auto at = std::find_if(counts.begin(), counts.end(),
                           [&](const auto& count) { return count.first == band; });
    if (at == counts.end()) {
      counts.emplace_back(std::string(band), 1);
    } else {
      ++at->second;
    }
  }
  return counts;
}

// Constructing the reader does all the work: it reads the first record and settles the columns,
// and no further row is taken. The band filter is dropped so that a file without a band column can
// still be inspected.
TimeSeriesLayout inspect_time_series_header(const std::string& file_name,
                                            const TimeSeriesOptions& options) {
  TimeSeriesOptions unfiltered = options;
  unfiltered.band.reset();
  const TimeSeriesReader reader(file_name, unfiltered, true);
  TimeSeriesLayout layout;
  layout.header = reader.header_;
  layout.columns = reader.columns_;
  layout.delimiter = reader.delimiter_;
  return layout;
}

TimeSeriesLayout inspect_time_series(const std::string& file_name, const TimeSeriesOptions& options,
                                     const std::function<bool()>& keep_going) {
  TimeSeriesOptions unfiltered = options;
  unfiltered.band.reset();
  TimeSeriesReader reader(file_name, unfiltered, true);
  TimeSeriesLayout layout;
  layout.header = reader.header_;
  layout.columns = reader.columns_;
  layout.delimiter = reader.delimiter_;
  if (reader.columns_.band != 0) {
    // Only the band field matters here: rows too short for it or with bad
    // numbers are the run's to report.
    std::size_t rows = 0;
    while (reader.pending_ || reader.read_record()) {
      reader.pending_ = false;
      // Asked once in 4096 records to keep the cost low. When the answer is false the loop ends
      // without an error, and the layout holds the bands met so far.
      if (keep_going && ++rows % 4096 == 0 && !keep_going()) break;
      if (reader.record_.size() >= reader.columns_.band) {
        reader.note_band(reader.record_[reader.columns_.band - 1]);
      }
    }
  }
  layout.bands.assign(reader.bands_seen_.begin(), reader.bands_seen_.end());
  return layout;
}

// Gives the empty string when there is nothing to warn of. keep names the option that would read
// such rows, and without it the hint in brackets is left out.
std::string flagged_rows_warning(const FlaggedRows& flagged, std::string_view keep) {
  if (flagged.count == 0) return "";
  return "skipped " + std::to_string(flagged.count) +
         (flagged.count == 1 ? " row whose quality flag in the column "
                             : " rows whose quality flag in the column ") +
         quoted_field(flagged.column) + " is not 0, the first on line " +
         std::to_string(flagged.first_line) +
         (keep.empty() ? "" : " (" + std::string(keep) + " keeps them)");
}

std::string skipped_rows_warning(long skipped_count, long first_skipped_line, bool flux) {
  if (skipped_count == 0) return "";
  if (flux) {
    return "skipped " + std::to_string(skipped_count) +
           (skipped_count == 1 ? " row whose flux is" : " rows whose flux is") +
           " not a number above 0 (no magnitude: empty, NaN or at most 0), the first on line " +
           std::to_string(first_skipped_line);
  }
  return "skipped " + std::to_string(skipped_count) +
         (skipped_count == 1 ? " row whose magnitude is" : " rows whose magnitude is") +
         " not a number (a fainter-than value, empty or NA), the first on line " +
         std::to_string(first_skipped_line);
}

}  // namespace tessivar
