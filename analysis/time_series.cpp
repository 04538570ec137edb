// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/time_series.h"

#include <locale.h>
#include <string.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "analysis/name_text.h"
#include "analysis/number_text.h"

namespace tessivar {
namespace {

// Takes an int so that the result of peek() can be passed straight in; its -1 at the end of the
// file is not a blank.
bool is_blank(int c) { return c == ' ' || c == '\t'; }

// Returns a view into s, which must outlive it.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Byte by byte and free of the locale, so header names match the same way everywhere; bytes
// outside A-Z, UTF-8 included, pass through.
std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A field as a message quotes it: printable ASCII kept, anything else as \xNN,
// long fields cut, so a binary file cannot garble the error text.
std::string shown(std::string_view field) {
  constexpr std::size_t limit = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < field.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    // Quotes and backslashes are escaped as well, so a \x41 in the message cannot be mistaken for
    // text that stood in the field.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (field.size() > limit) out += "...";
  return out + "\"";
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += shown(name);
  }
  return out;
}

// The error text comes from the "C" locale, so it does not change with the language of the
// process; strerror() is the fallback when that locale cannot be made.
std::string reason(int error) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c_locale != static_cast<locale_t>(nullptr) ? strerror_l(error, c_locale)
                                                    : std::strerror(error);
}

// The delimiter of a line: the most frequent of tab, comma and semicolon
// outside quotes (ties in that order), else runs of blanks.
char detect_delimiter(std::string_view line) {
  std::size_t tabs = 0, commas = 0, semicolons = 0;
  bool quoted = false;
  for (const char c : line) {
    // A doubled quote toggles twice and so leaves the state as it was.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    tabs += c == '\t';
    commas += c == ',';
    semicolons += c == ';';
  }
  const std::size_t most = std::max({tabs, commas, semicolons});
  // With none of the three present, even a line of a single field is read as separated by blanks.
  if (most == 0) return ' ';
  // The order of these tests settles ties: one tab and one comma give tab, two commas and two
  // semicolons give comma.
  if (tabs == most) return '\t';
  return commas == most ? ',' : ';';
}

// t points into s itself, so s is changed only through assign(), and not at all when there is
// nothing to trim.
void trim(std::string& s) {
  const std::string_view t = trimmed(s);
  if (t.size() == s.size()) return;
  s.assign(t.data(), t.size());  // assign handles the overlap
}

// An empty text is not a number, so resolve() goes on to treat it as a column name.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Leaves the reader ready for next(): the file is open, the delimiter known, the header (if any)
// stored and the columns chosen. The order matters, since the first record gives the delimiter and
// the header, and choose_columns() looks names up in that header. Any failure on the way is a
// RunError.
TimeSeriesReader::TimeSeriesReader(const std::string& file_name, const TimeSeriesOptions& options)
    : name_(file_name), band_filter_(options.band) {
  if (name_.empty()) throw RunError(ErrorNumber::file, "no data file given: choose a file first");
  std::error_code ec;
  // On some systems fopen() opens a directory and only the read fails, so it is ruled out first.
  // With ec the test does not throw; a missing file falls through to fopen() and its reason.
  if (std::filesystem::is_directory(name_, ec)) {
    throw RunError(ErrorNumber::file, "cannot open data file " + quoted_name(name_) +
                                          ": it is a directory, not a file");
  }
  // Cleared because C does not require fopen() to set errno; if it is still 0 after a failure,
  // ENOENT stands in.
  errno = 0;
  file_.reset(std::fopen(name_.c_str(), "rb"));
  if (file_ == nullptr) {
    throw RunError(ErrorNumber::file, "cannot open data file " + quoted_name(name_) + ": " +
                                          reason(errno != 0 ? errno : ENOENT));
  }
  // Skips a UTF-8 byte order mark, which would otherwise become part of the first header name or
  // the first time. peek() has to come first: it fills the buffer that the other tests look into.
  if (peek() == 0xEF && len_ - pos_ >= 3 && buffer_[pos_ + 1] == 0xBB &&
      buffer_[pos_ + 2] == 0xBF) {
    pos_ += 3;
  }
  if (options.delimiter) {
    const char d = *options.delimiter;
    if (d != ',' && d != '\t' && d != ';' && d != ' ') {
      throw RunError(ErrorNumber::field,
                     "the delimiter must be a comma, a tab, a semicolon or blanks");
    }
  }
  // The first line decides the delimiter (unless given) and whether it is a header.
  delimiter_ = options.delimiter ? *options.delimiter : '\0';
  if (read_record()) {
    bool any_number = false;
    bool any_text = false;
    // Bounded by field_count_, not fields_.size(): read_record() reuses the strings and may leave
    // old ones behind the last field.
    for (std::size_t f = 0; f < field_count_; ++f) {
      const std::string_view field = fields_[f];
      if (parse_decimal(field))
        any_number = true;
      else if (!field.empty())
        any_text = true;
    }
    // A header has some text and no number at all. "time,mag" is one; "2450000.5,<12.3" is data
    // because of its time, and a line of empty fields is data too.
    if (any_text && !any_number) {
      header_.assign(fields_.begin(), fields_.begin() + static_cast<long>(field_count_));
    } else {
      // The record is already read and cannot be read again, so next() takes it from fields_
      // before it reads on.
      pending_ = true;
    }
  }
  if (delimiter_ == '\0') delimiter_ = ' ';  // an empty file
  choose_columns(options);
}

// Moves the unread bytes to the front and reads more after them; false when
// nothing more came.
bool TimeSeriesReader::fill() {
  if (eof_ || file_ == nullptr) return false;
  // The two ranges can overlap, hence memmove(). Positions a caller took before this call no
  // longer fit; only their distance from pos_ still holds.
  std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
  len_ -= pos_;
  pos_ = 0;
  errno = 0;
  const std::size_t got = std::fread(buffer_.data() + len_, 1, buffer_.size() - len_, file_.get());
  // Nothing read is either an error or the end of the file; only ferror() tells them apart.
  if (got == 0) {
    if (std::ferror(file_.get()) != 0) {
      throw RunError(ErrorNumber::file, "cannot read data file " + quoted_name(name_) + ": " +
                                            reason(errno != 0 ? errno : EIO));
    }
    eof_ = true;
    return false;
  }
  len_ += got;
  return true;
}

// Does not consume the byte: callers advance pos_ themselves. It may call fill(), which moves the
// buffer's contents.
int TimeSeriesReader::peek() {
  if (pos_ < len_ || fill()) return buffer_[pos_];
  return -1;
}

// The unread line from pos_ to its end outside quotes, without consuming it:
// the buffer holds twice the longest row, so a row always fits.
std::string_view TimeSeriesReader::first_line() {
  std::size_t i = pos_;
  bool quoted = false;
  for (;;) {
    if (i == len_) {
      // fill() moves the unread bytes to the front, so the place is kept as a distance from pos_
      // and turned back into an index afterwards.
      const std::size_t offset = i - pos_;
      if (offset >= max_row_length || !fill()) {
        if (offset >= max_row_length) {
          fail(line_, "a row is longer than " + std::to_string(max_row_length) + " bytes");
        }
        break;
      }
      i = pos_ + offset;
      continue;
    }
    const unsigned char c = buffer_[i];
    // A line end inside quotes belongs to the row, as it does in read_quoted_field().
    if (!quoted && (c == '\r' || c == '\n')) break;
    if (c == '"') quoted = !quoted;
    ++i;
  }
  // The view points into the buffer and is good until the next fill(); read_record() hands it
  // straight to detect_delimiter().
  return std::string_view(reinterpret_cast<const char*>(buffer_.data()) + pos_, i - pos_);
}

// After the opening quote: reads up to the closing quote, "" standing for one
// quote; line ends inside count as lines of the file.
void TimeSeriesReader::read_quoted_field(std::string& field) {
  for (;;) {
    const int c = peek();
    // Reports the line where the record starts: by now line_ may be far down the file, since an
    // unclosed quote swallows all that follows.
    if (c == -1) fail(record_line_, "a quoted field has no closing quote");
    ++pos_;
    if (++record_length_ > max_row_length) {
      fail(record_line_, "a row is longer than " + std::to_string(max_row_length) + " bytes");
    }
    if (c == '"') {
      // A single quote ends the field. Of a doubled one the second is consumed here and one is
      // appended below, so "a""b" gives a"b.
      if (peek() != '"') return;
      ++pos_;
      ++record_length_;
    } else if (c == '\n' || (c == '\r' && peek() != '\n')) {
      ++line_;
    }
    field += static_cast<char>(c);
  }
}

void TimeSeriesReader::fail(long line, const std::string& what) const {
  throw RunError(ErrorNumber::field, "line " + std::to_string(line) + ": " + what);
}

// Reads the next line that is neither blank nor a comment into fields_. The
// first such line, with no delimiter yet, is kept whole and split once its
// delimiter is known.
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
      if (c == '\r' && peek() == '\n') ++pos_;
      ++line_;
      continue;
    }
    // A '#' starts a comment only as the first non-blank character of a line; later in a row it is
    // data. The line end is left for the next pass, which counts the line.
    if (c == '#') {
      while (c != -1 && c != '\r' && c != '\n') {
        ++pos_;
        c = peek();
      }
      continue;
    }
    break;
  }

  // Saved before the fields are read, because line ends inside a quoted field advance line_ while
  // messages name the record's first line.
  record_line_ = line_;
  record_length_ = 0;
  if (delimiter_ == '\0') delimiter_ = detect_delimiter(first_line());

  field_count_ = 0;
  // Reuses the strings from record to record. emplace_back() may move them all, so field has to be
  // set anew from each call.
  auto next_field = [&]() -> std::string& {
    if (field_count_ == fields_.size()) fields_.emplace_back();
    std::string& f = fields_[field_count_++];
    f.clear();
    return f;
  };
  std::string* field = &next_field();
  bool after_quote = false;  // the field was quoted: only blanks may follow before the delimiter
  for (;;) {
    const int c = peek();
    // The line end stays unread: the next call takes it as it would an empty line and counts it in
    // line_ there.
    if (c == -1 || c == '\r' || c == '\n') break;
    ++pos_;
    if (++record_length_ > max_row_length) {
      fail(record_line_, "a row is longer than " + std::to_string(max_row_length) + " bytes");
    }
    if (delimiter_ == ' ' ? is_blank(c) : c == delimiter_) {
      if (delimiter_ == ' ') {
        while (is_blank(peek())) ++pos_;
        const int d = peek();
        // Without this test "1.0 2.0 " would gain an empty third field.
        if (d == -1 || d == '\r' || d == '\n') break;  // trailing blanks end the row
      }
      // A quoted field keeps its inner blanks, so it is not trimmed.
      if (!after_quote) trim(*field);
      field = &next_field();
      after_quote = false;
      continue;
    }
    if (after_quote) {
      if (is_blank(c)) continue;
      fail(record_line_, "text after the closing quote of a quoted field");
    }
    // A quote opens quoting only while the field holds nothing but blanks, which are then dropped;
    // in 5" seeing it stays a character.
    if (c == '"' && trimmed(*field).empty()) {
      field->clear();
      read_quoted_field(*field);
      after_quote = true;
      continue;
    }
    *field += static_cast<char>(c);
  }
  // The last field has no delimiter after it, so it is trimmed here.
  if (!after_quote) trim(*field);
  return true;
}

// Returns a column number counted from 1, with 0 for no column. An explicit choice must be found
// or it is a RunError; without one, the header is searched for the usual names and fallback is
// used when none fits.
std::size_t TimeSeriesReader::resolve(const std::optional<std::string>& choice, const char* what,
                                      std::initializer_list<std::string_view> names,
                                      std::size_t fallback) const {
  if (!choice) {
    // The order of the columns decides, not that of names: with the header "hjd,time" the time is
    // column 1.
    for (std::size_t c = 0; c < header_.size(); ++c) {
      const std::string name = lowered(trimmed(header_[c]));
      if (std::find(names.begin(), names.end(), name) != names.end()) return c + 1;
    }
    return fallback;
  }
  const std::string_view wanted = trimmed(*choice);
  // Digits are always a column number, even if a header name consists of the same digits.
  if (all_digits(wanted)) {
    std::size_t number = 0;
    for (const char c : wanted) {
      // Held at 1000000 on each step, so a long run of digits cannot overflow.
      number = std::min<std::size_t>(number * 10 + static_cast<std::size_t>(c - '0'), 1000000);
    }
    if (number == 0) {
      throw RunError(ErrorNumber::field,
                     std::string("the ") + what + " column is 0: columns count from 1");
    }
    // Without a header there is nothing to check against yet; next() reports a row that is too
    // short for the column.
    if (!header_.empty() && number > header_.size()) {
      throw RunError(ErrorNumber::field, std::string("the ") + what + " column is " +
                                             std::to_string(number) + ", but the header has " +
                                             std::to_string(header_.size()) +
                                             " columns: " + joined(header_));
    }
    return number;
  }
  if (header_.empty()) {
    throw RunError(ErrorNumber::field, std::string("no column named ") + shown(wanted) +
                                           " for the " + what +
                                           ": the file has no header row; give the column's "
                                           "number instead");
  }
  // Case is ignored, and the first of several columns with the same name wins.
  const std::string key = lowered(wanted);
  for (std::size_t c = 0; c < header_.size(); ++c) {
    if (lowered(trimmed(header_[c])) == key) return c + 1;
  }
  throw RunError(ErrorNumber::field, std::string("no column named ") + shown(wanted) + " for the " +
                                         what + " (the header has " + joined(header_) + ")");
}

void TimeSeriesReader::choose_columns(const TimeSeriesOptions& options) {
  columns_.time = resolve(options.time_column, "time",
                          {"time", "t", "jd", "hjd", "bjd", "mjd", "bjd_tdb", "hjd_utc"}, 1);
  columns_.mag = resolve(options.mag_column, "magnitude", {"mag", "magnitude", "vmag"}, 2);
  columns_.mag_err = resolve(options.mag_err_column, "magnitude error",
                             {"magerr", "mag_err", "err", "uncertainty"}, 0);
  // A column the user asked for must be in each row that is read; one found by its header name may
  // be missing from short rows.
  mag_err_required_ = options.mag_err_column.has_value();
  columns_.band = resolve(options.band_column, "band", {"band", "filter", "passband"}, 0);
  // This can happen without any choice by the user: the header "star,time" puts the time in column
  // 2, and the magnitude falls back to 2 as well.
  if (columns_.time == columns_.mag) {
    throw RunError(ErrorNumber::field, "the time and the magnitude are both column " +
                                           std::to_string(columns_.time) +
                                           ": choose another column for one of them");
  }
  if (band_filter_ && columns_.band == 0) {
    throw RunError(ErrorNumber::field,
                   "keeping only band " + shown(*band_filter_) +
                       " needs a band column, and no column is named band, filter or passband: "
                       "choose the band column");
  }
}

std::size_t TimeSeriesReader::fields_needed() const {
  // A column that is not there is 0 and so never raises the maximum.
  return std::max(
      {columns_.time, columns_.mag, mag_err_required_ ? columns_.mag_err : 0, columns_.band});
}

// Capped to keep the lists of bands short. The filter does not depend on it: next() compares each
// row's band itself.
void TimeSeriesReader::note_band(const std::string& band) {
  if (bands_seen_.size() < max_bands_listed) bands_seen_.insert(band);
}

// Fills row with the next usable record and returns true; at the end of the data it returns false
// and leaves row as it was.
bool TimeSeriesReader::next(TimeSeriesRow& row) {
  const std::size_t needed = fields_needed();
  while (pending_ || read_record()) {
    // Cleared before any of the continues below, or the same record would be taken again without
    // end.
    pending_ = false;
    if (field_count_ < needed) {
      // needed is the largest column number, so this names the column that sets it. With the band
      // in column 5, a row of 3 fields reads "3 fields, too few for the band in column 5".
      const char* what = needed == columns_.time   ? "time"
                         : needed == columns_.mag  ? "magnitude"
                         : needed == columns_.band ? "band"
                                                   : "magnitude error";
      fail(record_line_, std::to_string(field_count_) + (field_count_ == 1 ? " field" : " fields") +
                             ", too few for the " + what + " in column " + std::to_string(needed));
    }
    // The band is tested before the numbers, so a bad time in a row of another band does not stop
    // the run, nor does its magnitude count as skipped.
    if (columns_.band != 0) {
      const std::string& band = fields_[columns_.band - 1];
      note_band(band);
      if (band_filter_ && band != *band_filter_) continue;
      // Counted before the magnitude is parsed: a band whose magnitudes are all unusable is still
      // present and gives no "no row has band" error.
      ++matched_;
    }
    const std::string& time_field = fields_[columns_.time - 1];
    const auto time = parse_decimal(time_field);
    // A bad time ends the run, while a bad magnitude below only skips the row.
    if (!time) fail(record_line_, "the time " + shown(time_field) + " is not a number");
    const auto mag = parse_decimal(fields_[columns_.mag - 1]);
    if (!mag) {
      if (skipped_count_++ == 0) first_skipped_line_ = record_line_;
      continue;
    }
    row.time = *time;
    row.mag = *mag;
    // An error value that is absent or not a number leaves mag_err empty and keeps the row.
    row.mag_err = columns_.mag_err != 0 && columns_.mag_err <= field_count_
                      ? parse_decimal(fields_[columns_.mag_err - 1])
                      : std::optional<double>();
    if (columns_.band != 0)
      row.band = fields_[columns_.band - 1];
    else
      row.band.clear();
    row.line = record_line_;
    return true;
  }
  // Known only at the end of the data, when the bands seen can be listed as a help.
  if (band_filter_ && matched_ == 0) {
    const std::vector<std::string> bands(bands_seen_.begin(), bands_seen_.end());
    throw RunError(ErrorNumber::field,
                   "no row has band " + shown(*band_filter_) + " (the bands present are " +
                       (bands.empty() ? std::string("none") : joined(bands)) + ")");
  }
  return false;
}

// Holds all the rows in memory. The skip counts are copied after the loop, since next() keeps
// adding to them.
TimeSeries read_time_series(const std::string& file_name, const TimeSeriesOptions& options) {
  TimeSeriesReader reader(file_name, options);
  TimeSeries series;
  TimeSeriesRow row;
  while (reader.next(row)) series.rows.push_back(row);
  series.skipped_count = reader.skipped_count();
  series.first_skipped_line = reader.first_skipped_line();
  return series;
}

TimeSeriesLayout inspect_time_series(const std::string& file_name,
                                     const TimeSeriesOptions& options) {
  TimeSeriesOptions unfiltered = options;
  // Without the filter the constructor does not refuse a file that lacks a band column, so its
  // layout can still be shown.
  unfiltered.band.reset();
  TimeSeriesReader reader(file_name, unfiltered);
  TimeSeriesLayout layout;
  layout.header = reader.header_;
  layout.columns = reader.columns_;
  layout.delimiter = reader.delimiter_;
  // Without a band column the rest of the file is not read.
  if (reader.columns_.band != 0) {
    // Only the band field matters here: rows too short for it or with bad
    // numbers are the run's to report.
    while (reader.pending_ || reader.read_record()) {
      // The first data record counts too, and must be marked as taken or the loop would not move
      // on.
      reader.pending_ = false;
      if (reader.field_count_ >= reader.columns_.band) {
        reader.note_band(reader.fields_[reader.columns_.band - 1]);
      }
    }
  }
  layout.bands.assign(reader.bands_seen_.begin(), reader.bands_seen_.end());
  return layout;
}

std::string skipped_rows_warning(long skipped_count, long first_skipped_line) {
  // With nothing skipped there is no first line to name, so the warning is empty.
  if (skipped_count == 0) return "";
  return "skipped " + std::to_string(skipped_count) +
         (skipped_count == 1 ? " row whose magnitude is" : " rows whose magnitude is") +
         " not a number (a fainter-than value, empty or NA), the first on line " +
         std::to_string(first_skipped_line);
}

}  // namespace tessivar
