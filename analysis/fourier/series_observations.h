// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "analysis/series/time_series.h"

namespace tessivar {

// One band of a time-series file, for a fit: the times, magnitudes and errors
// (empty unless every row has one), and the names of the columns they came
// from (the header's, else "time", "mag", "mag_err"), for the residuals.
struct SeriesObservations {
  std::vector<double> time, mag, mag_err;
  std::vector<std::string> names;
  long skipped_count = 0;
  long first_skipped_line = 0;
  // The reader's account: exclusions, clipping and offsets among it.
  SeriesProvenance provenance;
  FlaggedRows flagged;
};

// Reads file as the period search does with one band: a file with several
// bands and no band chosen is a RunError that asks for one; errors_chosen
// says the error column was named rather than found.
SeriesObservations read_series_observations(const std::string& file,
                                            const TimeSeriesOptions& options, bool errors_chosen);

}  // namespace tessivar
