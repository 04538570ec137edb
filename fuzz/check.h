// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every successful run must look like, checked by the fuzz targets.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar::fuzzing {

[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "check failed: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

inline bool digits(std::string_view s, std::size_t at_least) {
  if (s.size() < at_least) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "-?D+.DDDDDD" with at least int_digits before the point and exactly decimals after.
inline bool fixed(std::string_view s, std::size_t int_digits, std::size_t decimals) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  const auto point = s.find('.');
  return point != std::string_view::npos && digits(s.substr(0, point), int_digits) &&
         point >= int_digits && s.size() - point - 1 == decimals &&
         digits(s.substr(point + 1), decimals);
}

// A data line without its CR LF: "0.000000 000.0000" in shape.
inline bool data_line_shape(std::string_view line) {
  const auto space = line.find(' ');
  return space != std::string_view::npos && fixed(line.substr(0, space), 1, 6) &&
         fixed(line.substr(space + 1), 3, 4);
}

// Splits CR LF terminated text into its lines; the text must end with CR LF.
inline std::vector<std::string_view> crlf_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find("\r\n");
    check(end != std::string_view::npos, "text does not end in CR LF");
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

// Counts the fields of a file the reader accepted: runs between separators.
inline std::size_t count_fields(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::size_t fields = 0;
  bool in_field = false;
  for (char c : bytes) {
    const bool separator = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
    if (!separator && !in_field) ++fields;
    in_field = !separator;
  }
  return fields;
}

}  // namespace tessivar::fuzzing
