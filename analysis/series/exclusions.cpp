// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/exclusions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "analysis/data_file.h"
#include "analysis/data_line.h"
#include "analysis/run_error.h"
#include "analysis/text/fields.h"
#include "analysis/text/name_text.h"
#include "analysis/text/number_text.h"

namespace tessivar {

// Keeps the left-out rows as two sorted lists, line numbers and times, and answers lookups by
// binary search. Reading a file collects entries in any order and sorts them at the end, while the
// add and remove methods edit the line list in place, so both ways leave it sorted and unique, as
// the searches need.
bool Exclusions::excludes(long line, double time) const {
  if (has_line(line)) return true;
  const auto at = std::lower_bound(times.begin(), times.end(), time - time_tolerance);
  // at is the first time not below the tolerance window; if it lies above the window, so do all
  // later ones.
  return at != times.end() && *at <= time + time_tolerance;
}

bool Exclusions::has_line(long line) const {
  return std::binary_search(lines.begin(), lines.end(), line);
}

void Exclusions::add_line(long line) {
  const auto at = std::lower_bound(lines.begin(), lines.end(), line);
  if (at == lines.end() || *at != line) lines.insert(at, line);
}

void Exclusions::remove_line(long line) {
  const auto at = std::lower_bound(lines.begin(), lines.end(), line);
  if (at != lines.end() && *at == line) lines.erase(at);
}

std::string exclusions_file_of(const std::string& series_file) { return series_file + ".exclude"; }

Exclusions read_exclusions(const std::string& file_name) {
  const DataFileHandle file = open_data_file(file_name, FileKinds::any);
  Exclusions out;
  out.source = file_name;
  std::string text;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, got);
  // fread returns 0 both at the end and on an error, so a failed read would otherwise pass as a
  // shorter list.
  if (std::ferror(file.get())) throw read_error(file_name);
  // A Windows editor's byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  long line_number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so that messages give the file's own
    // line number.
    ++line_number;
    if (line.ends_with('\r')) line.remove_suffix(1);  // written on Windows
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    line = trimmed(line);
    if (line.empty()) continue;
    const auto bad = [&] {
      return RunError(ErrorNumber::field, "line " + std::to_string(line_number) +
                                              " of the exclusions " + quoted_name(file_name) +
                                              ": " + quoted_field(line) +
                                              " is neither \"line N\" nor a time");
    };
    if (line.starts_with("line")) {
      const std::string_view number = trimmed(line.substr(4));
      const std::optional<double> n = parse_decimal(number);
      if (number.size() == line.size() - 4 || !n || *n < 1 || *n != std::floor(*n) || *n > 1e15)
        throw bad();
      out.lines.push_back(static_cast<long>(*n));
    } else {
      const std::optional<double> t = parse_decimal(line);
      if (!t) throw bad();
      out.times.push_back(*t);
    }
  }
  std::sort(out.lines.begin(), out.lines.end());
  out.lines.erase(std::unique(out.lines.begin(), out.lines.end()), out.lines.end());
  // Repeated times stay: they do not change a lookup, though size() counts each.
  std::sort(out.times.begin(), out.times.end());
  return out;
}

// The header starts with '#', so read_exclusions() skips it; source is not written.
std::string exclusions_text(const Exclusions& exclusions) {
  std::string text =
      "# Observations left out: \"line N\" for the row on line N of the time series, or its "
      "time\n";
  for (const long l : exclusions.lines) text += "line " + std::to_string(l) + "\n";
  for (const double t : exclusions.times) text += shortest_number(t) + "\n";
  return text;
}

}  // namespace tessivar
