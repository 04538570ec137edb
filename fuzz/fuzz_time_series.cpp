// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The time-series reader on arbitrary bytes: it either keeps rows of finite
// times and magnitudes in line order or raises a file or field error; the
// inspection of the same bytes never fails where the read did not; and the
// bytes with a line end after them read exactly as they do without it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/run_error.h"
#include "analysis/series/time_series.h"
#include "check.h"
#include "temp_file.h"

using namespace tessivar::fuzzing;

namespace {

// What a read gives: its rows and counts, or its error.
struct Outcome {
  std::string error;
  std::vector<tessivar::TimeSeriesRow> rows;
  long skipped = 0;
  long first_skipped_line = 0;

  bool operator==(const Outcome& o) const {
    if (error != o.error || rows.size() != o.rows.size() || skipped != o.skipped ||
        first_skipped_line != o.first_skipped_line) {
      return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const tessivar::TimeSeriesRow& a = rows[i];
      const tessivar::TimeSeriesRow& b = o.rows[i];
      if (a.time != b.time || a.mag != b.mag || a.mag_err != b.mag_err || a.band != b.band ||
          a.object != b.object || a.line != b.line) {
        return false;
      }
    }
    return true;
  }
};

Outcome read(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratch().write(data, size);
  Outcome out;
  try {
    tessivar::TimeSeriesReader reader(path, {});
    tessivar::TimeSeriesRow row;
    long last_line = 0;
    while (reader.next(row)) {
      check(std::isfinite(row.time) && std::isfinite(row.mag), "a kept value is not finite");
      check(!row.mag_err || std::isfinite(*row.mag_err), "an error value is not finite");
      check(row.line > last_line, "rows out of line order");
      last_line = row.line;
      out.rows.push_back(row);
    }
    out.skipped = reader.skipped_count();
    out.first_skipped_line = reader.first_skipped_line();
    check((out.skipped == 0) == (out.first_skipped_line == 0), "skipped rows without a first line");
    tessivar::inspect_time_series(path);
  } catch (const tessivar::RunError& e) {
    const int number = static_cast<int>(e.number());
    check(number == 1 || number == 2, "unexpected error kind", e.what());
    out.error = e.what();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Outcome as_given = read(data, size);
  // Many programs leave the last line without its end: it must make no difference.
  static const std::string_view ends[] = {"\n", "\r\n", "\r"};
  std::string ended(reinterpret_cast<const char*>(data), size);
  ended += ends[size % 3];
  const Outcome with_end = read(reinterpret_cast<const std::uint8_t*>(ended.data()), ended.size());
  check(as_given == with_end, "a final line end changes what is read",
        as_given.error.empty() ? with_end.error : as_given.error);
  return 0;
}
