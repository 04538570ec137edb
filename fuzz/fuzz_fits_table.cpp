// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// FITS tables on arbitrary bytes, plain or gzip-compressed: the table reader
// either gives a header line and a value (or a line of text) a row or raises
// a field error naming the file; the time-series reader over the same bytes keeps
// only finite rows in row order or raises a file or field error.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/run_error.h"
#include "analysis/series/fits_table.h"
#include "analysis/series/time_series.h"
#include "check.h"
#include "temp_file.h"

using namespace tessivar::fuzzing;

// A damaged table header can make CFITSIO ask for more memory than there is;
// it takes the allocator's null as a failure and says so, as the program then
// does. The sanitizer's allocator answers with null as the system's would.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const tessivar::FitsTable table = tessivar::read_fits_table(
        "fuzz.fits.gz", std::vector<unsigned char>(data, data + size), {});
    const auto lines = std::count(table.text.begin(), table.text.end(), '\n');
    const auto rows = static_cast<std::size_t>(table.rows);
    if (table.direct) {
      check(lines == 1, "a table of numbers with more than its header line");
      check(table.dropped.size() == rows, "not one mark a row");
      for (const std::vector<double>& column : table.columns)
        check(column.size() == rows, "not one value a row");
    } else {
      check(lines == table.rows + 1, "not one line a row");
    }
    check(table.nan_time_rows + table.nan_flux_rows + table.quality_rows <= table.rows,
          "more rows dropped than the table has");
  } catch (const tessivar::RunError& e) {
    check(e.number() == tessivar::ErrorNumber::field, "unexpected error kind", e.what());
    check(std::string(e.what()).find("fuzz.fits.gz") != std::string::npos,
          "an error that does not name the file", e.what());
  }
  const std::string& path = scratch().write(data, size);
  try {
    tessivar::TimeSeriesReader reader(path, {});
    tessivar::TimeSeriesRow row;
    long last_line = -1;
    while (reader.next(row)) {
      check(std::isfinite(row.time) && std::isfinite(row.mag), "a kept value is not finite");
      check(row.line > last_line, "rows out of order");
      last_line = row.line;
    }
  } catch (const tessivar::RunError& e) {
    const int number = static_cast<int>(e.number());
    check(number == 1 || number == 2, "unexpected error kind", e.what());
  }
  return 0;
}
