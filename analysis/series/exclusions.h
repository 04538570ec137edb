// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessivar {

// Observations an observer has left out of a time series, kept beside the
// data as a small text file so that a cleaned light curve is reproducible:
//
//   # comment lines and blank lines are ignored
//   line 57            the row that starts on line 57 of the file
//   2459000.12345      the row at this time, as the file writes it
//
// A time matches a row's time as read from the file (before any conversion
// to BJD) to within time_tolerance days; a whole number after "line" is a
// line of the file. Everything after a '#' is a comment.
struct Exclusions {
  std::vector<long> lines;    // sorted, unique
  std::vector<double> times;  // sorted
  std::string source;         // the file read, for messages; "" when made in memory

  static constexpr double time_tolerance = 1e-7;  // days: 9 ms, far below any cadence

  bool empty() const { return lines.empty() && times.empty(); }
  std::size_t size() const { return lines.size() + times.size(); }
  bool excludes(long line, double time) const;

  void add_line(long line);
  void remove_line(long line);
  bool has_line(long line) const;
};

// Where the window keeps a time series' exclusions: beside it, its name with
// ".exclude" added ("star.csv.exclude").
std::string exclusions_file_of(const std::string& series_file);

// Reads an exclusions file; a RunError names the file and the line of an
// entry that is neither "line N" nor a time.
Exclusions read_exclusions(const std::string& file_name);

// The file's text: a header comment, then the lines, then the times, one an
// entry. Reads back as the same exclusions.
std::string exclusions_text(const Exclusions& exclusions);

}  // namespace tessivar
