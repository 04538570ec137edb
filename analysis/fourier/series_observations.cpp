// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/series_observations.h"

#include "analysis/period/series_period.h"
#include "analysis/series/detrend.h"

namespace tessivar {

// Reads a time series file into vectors of times, magnitudes and errors, with column names and an
// account of the reading. All rows are collected first because detrending works on them together;
// they are then grouped, and the first group's vectors are moved out. The reader's counts are
// taken after its last row.
SeriesObservations read_series_observations(const std::string& file,
                                            const TimeSeriesOptions& options, bool errors_chosen) {
  TimeSeriesReader reader(file, options);
  std::vector<TimeSeriesRow> rows;
  TimeSeriesRow row;
  while (reader.next(row)) rows.push_back(row);
  detrend_rows(rows, options.detrend);
  std::vector<BandData> bands = group_bands(rows, false, errors_chosen);
  SeriesObservations out;
  out.time = std::move(bands.front().time);
  out.mag = std::move(bands.front().mag);
  out.mag_err = std::move(bands.front().mag_err);
  const TimeSeriesColumns& columns = reader.columns();
  const auto name = [&](std::size_t column, const char* fallback) {
    // Column numbers start at 1, hence the - 1 below; 0 or a number beyond the header gets the
    // fallback name.
    if (column == 0 || column > reader.header().size()) return std::string(fallback);
    return reader.header()[column - 1];
  };
  out.names = {name(columns.time, "time"), name(columns.mag, "mag"),
               name(columns.mag_err, "mag_err")};
  out.skipped_count = reader.skipped_count();
  out.first_skipped_line = reader.first_skipped_line();
  reader.describe(out.provenance);
  out.flagged = reader.flagged();
  return out;
}

}  // namespace tessivar
