// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The batch's periods table on arbitrary bytes: it either gives rows of a
// named object and a period a fold can use, in line order, or raises a file
// or field error.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "analysis/batch/batch.h"
#include "analysis/run_error.h"
#include "analysis/series/fold.h"
#include "check.h"
#include "temp_file.h"

using namespace tessivar::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratch().write(data, size);
  try {
    long last_line = 1;  // the header's
    for (const tessivar::PeriodEntry& entry : tessivar::read_periods_table(path)) {
      check(!entry.object.empty(), "a row without an object");
      check(tessivar::valid_period(entry.period), "a period no fold can use");
      check(!entry.epoch || std::isfinite(*entry.epoch), "an epoch that is not finite");
      check(entry.line > last_line, "rows out of line order");
      last_line = entry.line;
    }
  } catch (const tessivar::RunError& e) {
    const int number = static_cast<int>(e.number());
    check(number == 1 || number == 2, "unexpected error kind", e.what());
  }
  return 0;
}
