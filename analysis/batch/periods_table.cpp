// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/batch/periods_table.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "analysis/run_error.h"
#include "analysis/series/fold.h"
#include "analysis/text/fields.h"
#include "analysis/text/name_text.h"
#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

// A periods table is a small CSV of text and numbers, read whole; the
// time-series reader is built for numeric rows at bounded memory. Both split
// their records alike.
class PeriodsParser {
 public:
  // Starts after a UTF-8 byte order mark; otherwise it would stick to the first header name, and
  // "object" would not be recognised.
  PeriodsParser(std::string name, std::string text)
      : name_(std::move(name)), text_(std::move(text)) {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  // The next record's fields, skipping blank and comment lines; false at the end.
  bool next(std::vector<std::string>& fields) {
    for (;;) {
      if (pos_ >= text_.size()) return false;
      // Noted before the split, because a quoted field may run over several lines and errors
      // should name the line where the record starts.
      record_line_ = line_;
      // Looks only as far as the first line end, enough to tell a blank or comment line; split()
      // measures the whole record. A first field that starts with '#' has to be quoted to be read
      // as data.
      const std::size_t end = text_.find_first_of("\r\n", pos_);
      const std::string_view rest = trimmed(std::string_view(text_).substr(
          pos_, end == std::string::npos ? std::string::npos : end - pos_));
      if (rest.empty() || rest.front() == '#') {
        skip_line_end(end);
        continue;
      }
      split(fields);
      return true;
    }
  }

  long record_line() const { return record_line_; }
  // The line goes into the message and also into the error as a number.
  [[noreturn]] void fail(long line, const std::string& what) const {
    throw RunError(
        ErrorNumber::field,
        "periods table " + quoted_name(name_) + ", line " + std::to_string(line) + ": " + what,
        line);
  }

 private:
  // end is the position of a line end, or npos when the text stops without one.
  void skip_line_end(std::size_t end) {
    if (end == std::string::npos) {
      pos_ = text_.size();
      return;
    }
    // "\r\n" counts as one line end, and so does a lone '\r' or '\n', which keeps line_ right for
    // each style.
    pos_ = end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
    ++line_;
  }

  // The record at pos_, split as the time-series reader splits its rows.
  void split(std::vector<std::string>& fields) {
    const std::string_view rest = std::string_view(text_).substr(pos_);
    // The row can hold line ends inside quotes, so its length comes from record_length and not
    // from the next line end.
    const std::string_view row = rest.substr(0, record_length(rest, ','));
    const FieldSplit::Fault fault = split_.split(row, ',');
    line_ += split_.line_ends();
    if (fault == FieldSplit::Fault::unclosed_quote)
      fail(record_line_, "a quoted field is not closed");
    if (fault == FieldSplit::Fault::text_after_quote) {
      fail(record_line_, "text after a closing quote");
    }
    fields.assign(split_.size(), {});
    for (std::size_t f = 0; f < split_.size(); ++f) fields[f] = split_[f];
    pos_ += row.size();
    skip_line_end(pos_ < text_.size() ? pos_ : std::string::npos);
  }

  FieldSplit split_;
  std::string name_;
  std::string text_;
  std::size_t pos_ = 0;
  long line_ = 1;
  long record_line_ = 0;
};

std::string read_whole(const std::string& file_name) {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Cleared first so that an older error is not reported as this one; should fopen leave it at 0,
  // ENOENT stands in.
  errno = 0;
  const std::unique_ptr<std::FILE, Closer> file(std::fopen(file_name.c_str(), "rb"));
  if (file == nullptr) {
    const int error = errno != 0 ? errno : ENOENT;
    throw RunError(
        ErrorNumber::file,
        "cannot open periods table " + quoted_name(file_name) + ": " + system_reason(error), 0,
        error);
  }
  std::string text;
  char block[65536];
  for (;;) {
    errno = 0;
    const std::size_t got = std::fread(block, 1, sizeof block, file.get());
    text.append(block, got);
    // A full block means there may be more. A short one is either the end or an error, which
    // ferror tells apart; a file of exactly 65536 bytes takes one more read, which gets 0.
    if (got == sizeof block) continue;
    if (std::ferror(file.get()) != 0) {
      // A folder opens, and fails here.
      const int error = errno != 0 ? errno : EIO;
      throw RunError(
          ErrorNumber::file,
          "cannot read periods table " + quoted_name(file_name) + ": " + system_reason(error), 0,
          error);
    }
    return text;
  }
}

}  // namespace

std::vector<PeriodEntry> read_periods_table(const std::string& file_name) {
  PeriodsParser parser(file_name, read_whole(file_name));
  std::vector<std::string> fields;
  if (!parser.next(fields)) parser.fail(1, "no header row (object,period[,epoch][,band])");
  std::size_t object = 0, period = 0, epoch = 0, band = 0;  // 1-based, 0: absent
  for (std::size_t c = 0; c < fields.size(); ++c) {
    const std::string name = lowered(fields[c]);
    // Picks the variable that a header name fills; other names give null and their columns are
    // ignored. "object,ra,period" sets object to 1 and period to 3.
    std::size_t* column = name == "object"   ? &object
                          : name == "period" ? &period
                          : name == "epoch"  ? &epoch
                          : name == "band"   ? &band
                                             : nullptr;
    // When a name appears twice, the first column counts.
    if (column && *column == 0) *column = c + 1;
  }
  if (object == 0 || period == 0) {
    parser.fail(parser.record_line(),
                "the header must name the columns object and period (and may name epoch and band)");
  }
  // Rows may stop short of the optional columns: under "object,period,epoch" the row "x,0.5" is
  // accepted without an epoch.
  const std::size_t needed = std::max(object, period);
  std::vector<PeriodEntry> entries;
  while (parser.next(fields)) {
    const long line = parser.record_line();
    if (fields.size() < needed) {
      parser.fail(line,
                  std::to_string(fields.size()) + " fields, too few for the object and period");
    }
    PeriodEntry entry;
    entry.line = line;
    entry.object = fields[object - 1];
    if (entry.object.empty()) parser.fail(line, "the object is empty");
    const auto value = parse_decimal(fields[period - 1]);
    if (!value || !valid_period(*value)) {
      parser.fail(line, "the period " + quoted_name(fields[period - 1]) +
                            " is not a number of days above 0");
    }
    entry.period = *value;
    // An absent column, a short row and an empty field all leave the epoch unset, and plan_batch
    // then keeps that of the run's settings. Text that is not a finite number is an error.
    if (epoch != 0 && epoch <= fields.size() && !fields[epoch - 1].empty()) {
      const auto time = parse_decimal(fields[epoch - 1]);
      if (!time || !std::isfinite(*time)) {
        parser.fail(line, "the epoch " + quoted_name(fields[epoch - 1]) + " is not a number");
      }
      entry.epoch = *time;
    }
    // Without a band the entry's stays empty, which plan_batch takes as no choice of band.
    if (band != 0 && band <= fields.size()) entry.band = fields[band - 1];
    entries.push_back(std::move(entry));
  }
  // Several rows for one object are all kept, in file order; plan_batch makes a run of each.
  return entries;
}

}  // namespace tessivar
