// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar {

// Small helpers for the fields and names of the tables the readers take.

// text without the spaces and tabs around it.
std::string_view trimmed(std::string_view text);

// text with A-Z as a-z and every other byte as it is, whatever the locale:
// how a header name is compared.
std::string lowered(std::string_view text);

// The names, each quoted by quote (quoted_name, quoted_field), joined by ", ".
template <class Names>
std::string joined(const Names& names, std::string (*quote)(std::string_view)) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += quote(name);
  }
  return out;
}

// Where a record of a delimited table ends: follows it byte by byte, quotes
// included, up to its first line end outside quotes. delimiter is ',', ';',
// '\t', ' ' (runs of blanks), or '\0' while it is not yet known. Only a quote
// that starts a field opens quoting, so a stray quote inside a field
// (5" seeing) stays a character; while the delimiter is not known, a field
// starts after any byte that could be it.
class RecordScan {
 public:
  explicit RecordScan(char delimiter) : delimiter_(delimiter) {}
  // Takes the record's next byte; true when it is the line end that ends it.
  bool ends_at(unsigned char c) {
    if (quoted_) {
      if (c == '"') quoted_ = false;  // a doubled quote closes and reopens
    } else if (c == '\r' || c == '\n') {
      return true;
    } else if (c == '"' && field_start_) {
      quoted_ = true;
    } else if (delimits(c)) {
      field_start_ = true;
    } else if (!(c == ' ' || (c == '\t' && delimiter_ != '\t'))) {
      field_start_ = false;
    }
    return false;
  }
  bool quoted() const { return quoted_; }  // inside a quoted field

  // Whether c may end a field: before the delimiter is known, any of them.
  static bool may_delimit(unsigned char c, char delimiter) {
    if (delimiter == '\0') return c == ',' || c == ';' || c == '\t' || c == ' ';
    return delimiter == ' ' ? (c == ' ' || c == '\t') : c == delimiter;
  }

 private:
  bool delimits(unsigned char c) const { return may_delimit(c, delimiter_); }

  char delimiter_;
  bool quoted_ = false;
  bool field_start_ = true;
};

// The length of the record text starts with, without its line end.
std::size_t record_length(std::string_view text, char delimiter);

// The fields of one record, split as CSV quotes them.
class FieldSplit {
 public:
  enum class Fault { none, unclosed_quote, text_after_quote };

  // Splits row, one whole record without its line end, at delimiter (' ':
  // runs of blanks, and blanks at the row's end end it). Unquoted fields lose
  // the blanks around them; a quoted field keeps everything between its
  // quotes, "" standing for one quote. The fields are valid until the next
  // split and as long as row is.
  Fault split(std::string_view row, char delimiter);

  std::size_t size() const { return count_; }
  std::string_view operator[](std::size_t i) const { return fields_[i]; }
  // Line ends inside quoted fields: lines of the file the record spans.
  long line_ends() const { return line_ends_; }

 private:
  std::vector<std::string_view> fields_;  // reused: only the first count_ count
  std::deque<std::string> quoted_;        // by field index, reused; growing keeps the views valid
  std::size_t count_ = 0;
  long line_ends_ = 0;
};

}  // namespace tessivar
