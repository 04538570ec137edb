// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The time-series reader on arbitrary bytes: it either keeps rows of finite
// times and magnitudes in line order or raises a file or field error; the
// inspection of the same bytes never fails where the read did not.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/run_error.h"
#include "analysis/series/time_series.h"
#include "check.h"
#include "temp_file.h"

using namespace tessivar::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratch().write(data, size);
  try {
    tessivar::TimeSeriesReader reader(path, {});
    tessivar::TimeSeriesRow row;
    long last_line = 0;
    long kept = 0;
    while (reader.next(row)) {
      check(std::isfinite(row.time) && std::isfinite(row.mag), "a kept value is not finite");
      check(!row.mag_err || std::isfinite(*row.mag_err), "an error value is not finite");
      check(row.line > last_line, "rows out of line order");
      last_line = row.line;
      ++kept;
    }
    check((reader.skipped_count() == 0) == (reader.first_skipped_line() == 0),
          "skipped rows without a first line");
    tessivar::inspect_time_series(path);
    (void)kept;
  } catch (const tessivar::RunError& e) {
    const int number = static_cast<int>(e.number());
    check(number == 1 || number == 2, "unexpected error kind", e.what());
  }
  return 0;
}
