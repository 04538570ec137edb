// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/series/cleaning.h"
#include "analysis/series/row_source.h"

namespace tessivar {

// How a series is cleaned: sigma clipping about a model, and a zero point a
// group fitted with it.
struct CleaningSettings {
  std::optional<double> clip;  // K: leave out rows more than K rms from the model
  bool offsets = false;        // one zero point a group (the rows' group)
  // The model: a Fourier series at this period (days) with its epoch
  // (default: the first row's time); without a period, a running median of
  // the median_rows nearest kept rows in time.
  std::optional<double> period;
  std::optional<double> epoch;
  std::size_t nterms = 0;  // harmonics; 0: chosen by the fit's criterion on the first pass
  std::size_t median_rows = 15;
  std::size_t max_iterations = 20;
};

// Cleans the rows of one band. Each pass fits the model (the Fourier series
// and, with offsets, one zero point a group other than the reference, the
// group of most rows) to the rows kept, by weighted least squares when every
// row has an error; then leaves out the rows whose residual is above K times
// the kept rows' rms, until a pass leaves none out. The offsets come with
// their errors from the fit's covariance scaled by its reduced chi-square.
// Offsets without a period, too few rows for the model, or a K not above 0
// are a RunError.
Cleaning clean_rows(const std::vector<TimeSeriesRow>& rows, const CleaningSettings& settings);

// The Cleaner the hosts give the reading options: it reads the series, cleans
// each band on its own with the options' clip, offsets_by and model period,
// and keeps nterms harmonics (0: chosen).
std::shared_ptr<const Cleaner> series_cleaner(std::size_t nterms = 0);

// The Cleaning a reader of file with options makes: its clip and offsets_by
// about the model at model_period (a running median without one).
Cleaning clean_series(const std::string& file_name, TimeSeriesOptions options,
                      std::size_t nterms = 0);

// The options with the cleaner set where they clip or fit offsets.
void use_series_cleaner(TimeSeriesOptions& options, std::size_t nterms = 0);

}  // namespace tessivar
