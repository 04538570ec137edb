// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/working_tables.h"

#include <cmath>
#include <string>

#include "analysis/data_line.h"
#include "analysis/run_error.h"

namespace tessivar {

std::optional<long> round_to_slot(double x) {
  // Far outside every table (and NaN, which fails both tests): no slot at all.
  if (!(x > -1e9 && x < 1e9)) return std::nullopt;
  double whole = std::floor(x);
  const double fraction = x - whole;  // exact for |x| < 1e9
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  return static_cast<long>(whole);
}

void Table::throw_index_error(const char* table, double index, long slot_count) {
  throw RunError(ErrorNumber::capacity, "index " + shortest_number(index) + " is outside " + table +
                                            " (slots 0 to " + std::to_string(slot_count - 1) + ")");
}

}  // namespace tessivar
