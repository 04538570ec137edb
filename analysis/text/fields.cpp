// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/text/fields.h"

#include <cstring>

namespace tessivar {

// Cuts delimited text into records and fields. record_length feeds bytes to a RecordScan to find a
// record's end; split then takes that whole record and leaves views in fields_, pointing into the
// row or, for quoted fields, into quoted_.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::size_t record_length(std::string_view text, char delimiter) {
  RecordScan scan(delimiter);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (scan.ends_at(static_cast<unsigned char>(text[i]))) return i;
  }
  // With no line end outside quotes, as when a quote stays open, the record is all of text.
  return text.size();
}

FieldSplit::Fault FieldSplit::split(std::string_view row, char delimiter) {
  const bool blanks = delimiter == ' ';
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  const auto skippable = [&](char c) { return c == ' ' || (c == '\t' && delimiter != '\t'); };
  const auto delimits = [&](char c) { return blanks ? is_blank(c) : c == delimiter; };
  count_ = 0;
  line_ends_ = 0;
  std::size_t i = 0;
  const std::size_t n = row.size();
  // Each pass stores one field, so an empty row still gives one empty field.
  for (;;) {
    while (i < n && skippable(row[i])) ++i;
    std::string_view value;
    if (i < n && row[i] == '"') {
      if (quoted_.size() <= count_) quoted_.resize(count_ + 1);
      std::string& own = quoted_[count_];
      own.clear();
      ++i;
      for (;;) {
        // The fields before the faulty one stay counted.
        if (i >= n) return Fault::unclosed_quote;
        const char c = row[i++];
        if (c == '"') {
          if (i < n && row[i] == '"') {
            own += '"';
            ++i;
            continue;
          }
          break;
        }
        // "\r\n" counts once, at its '\n'; a lone '\r' counts by itself.
        if (c == '\n' || (c == '\r' && !(i < n && row[i] == '\n'))) ++line_ends_;
        own += c;
      }
      value = own;
      // Tells `"a" b`, two fields between blanks, from `"a"b`, which is a fault.
      const std::size_t closed = i;
      while (i < n && skippable(row[i])) ++i;
      // Between blanks, the blanks just passed are the delimiter.
      if (i < n && !delimits(row[i]) && !(blanks && i > closed)) return Fault::text_after_quote;
    } else {
      const std::size_t start = i;
      if (blanks) {
        while (i < n && !is_blank(row[i])) ++i;
      } else {
        // Quotes are not looked at here: one inside an unquoted field is plain text.
        const void* at = std::memchr(row.data() + i, delimiter, n - i);
        i = at != nullptr ? static_cast<std::size_t>(static_cast<const char*>(at) - row.data()) : n;
      }
      value = trimmed(row.substr(start, i - start));
    }
    if (fields_.size() <= count_) fields_.resize(count_ + 1);
    fields_[count_++] = value;
    if (i >= n) return Fault::none;
    if (blanks) {
      while (i < n && is_blank(row[i])) ++i;
      if (i >= n) return Fault::none;  // trailing blanks end the row
    } else {
      // Steps over one delimiter only: "a,,b" keeps its empty middle field, and "a," ends with an
      // empty one.
      ++i;
    }
  }
}

}  // namespace tessivar
