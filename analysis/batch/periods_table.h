// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessivar {

// One row of a periods table: a run of object with this period.
struct PeriodEntry {
  std::string object;
  double period = 1.0;
  std::optional<double> epoch;
  std::string band;  // empty: every band
  long line = 0;
};

// A CSV whose header names the columns object and period, optionally epoch
// and band (any order, any case; other columns are ignored). '#' comment lines
// and blank lines are skipped; fields may be double-quoted. A fault is a
// RunError naming the table and the line.
std::vector<PeriodEntry> read_periods_table(const std::string& file_name);

}  // namespace tessivar
