// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/period/periodogram.h"
#include "analysis/run_error.h"
#include "analysis/series/time_series.h"

namespace tessivar {

// One band's observations, owned; band() views them for search_periods().
struct BandData {
  std::string name;
  std::vector<double> time, mag, mag_err;  // mag_err empty: equal weights
  BandSeries band() const { return {name, time, mag, mag_err}; }
};

// Rows of one band without a magnitude error, given the median error of the
// band's other rows.
struct ErrorFill {
  std::string band;
  std::size_t rows = 0;
  double median = 0.0;
};

// How observations are weighted: by 1 / error^2 when any has an error. Rows
// without one take their band's median error (said in fills); a band with no
// error at all beside bands with them is a RunError, as its weight cannot be
// known, unless unweighted asks for equal weights throughout.
struct Weighting {
  bool unweighted = false;
  std::vector<ErrorFill>* fills = nullptr;  // where the fills are told, if anywhere
};

// The observations of arrays or rows grouped by band, bands in the order first
// met. With all_bands false every observation goes in one band, and a table
// holding more than one band name is a RunError that asks to choose one or to
// search them together. A non-positive or infinite error is a RunError naming
// where it is (its line, for rows read from a file); in the arrays a NaN
// error is a row without one.
std::vector<BandData> group_bands(std::span<const TimeSeriesRow> rows, bool all_bands,
                                  bool errors_chosen, const Weighting& weighting = {});
std::vector<BandData> group_bands(std::span<const double> time, std::span<const double> mag,
                                  std::span<const double> mag_err,
                                  std::span<const std::string> band, bool all_bands,
                                  const Weighting& weighting = {});

// A time-series file searched for periods.
struct SeriesPeriodOptions {
  TimeSeriesOptions series;
  bool all_bands = false;   // every band at once, each with its own mean and amplitude
  bool unweighted = false;  // equal weights, whatever errors there are
  PeriodSearchOptions search;
};

struct SeriesPeriodResult {
  PeriodSearch search;
  std::vector<std::string> bands;  // the bands searched ("" for a file without bands)
  bool weighted = false;           // by 1 / error^2
  std::vector<ErrorFill> error_fills;
  std::size_t observations = 0;      // in every band searched
  std::size_t fewest_in_a_band = 0;  // observations of the band searched with fewest
  long skipped_count = 0;            // rows without a magnitude, as the reader counts them
  long first_skipped_line = 0;
  FlaggedRows flagged;  // rows left out for their quality flags
  // Where the observations came from, as read_time_series() tells it.
  std::string time_column, mag_column, mag_err_column, band_column, time_system;
  bool from_flux = false;
  double zero_point = 0.0;
  // With sigma clipping: K, the model and the lines it left out.
  double clip_sigma = 0;
  std::string clip_model;
  std::vector<long> clipped_lines;
};

SeriesPeriodResult search_series_periods(const std::string& file_name,
                                         const SeriesPeriodOptions& options);

// What a search without a peak is, wherever it runs: a failure that names the
// grid searched and what to change, never an empty answer that reads as one.
RunError no_peak_error(const FrequencyGrid& grid);

// A bls box drawn over a fold of period days from epoch: a step curve of
// (phase, magnitude) points over the phases 0..1, at the median magnitude of
// the observations outside the box, box.depth fainter over its duration
// about the mid-transit's phase; a box across phase 0 is split at it. Empty
// when no observation lies outside the box or the box is not finite.
std::vector<std::pair<double, double>> box_model_curve(std::span<const double> phase,
                                                       std::span<const double> mag, double period,
                                                       double epoch, const TransitBox& box);

std::string_view method_name(PeriodMethod method);  // "ls", "pdm", "string" or "bls"
// "power", "criterion", "kept", "fundamental", "given" or "alias"
std::string_view rank_reason_name(RankReason reason);

// Below this many observations, phase dispersion over 100 bins leaves most
// bins with one observation or none, and its peaks are mostly chance.
inline constexpr std::size_t pdm_few_observations = 200;

// The peaks, or with periodogram the power at each grid frequency, as
// "period,frequency,power" and one row per line (LF), numbers as the shortest
// text that reads back as the same double.
std::string period_csv(const PeriodSearch& search, bool periodogram);

// {"file": NAME, "method": "ls", "bands": [...], "weighted": B, the columns,
// time system and counts the observations came from, then "peaks"
// (or "periodogram"): [{"period": P, "frequency": F, "power": W}, ...]},
// indented, with a final LF.
std::string period_json(const SeriesPeriodResult& result, PeriodMethod method, bool periodogram,
                        std::string_view file_name);

// The same texts handed to sink in parts of about sink_chunk bytes, so that a
// periodogram of many millions of rows is never held whole; false (and no
// more parts) once sink said false.
using TextSink = std::function<bool(std::string_view part)>;
inline constexpr std::size_t sink_chunk = 1 << 20;
bool write_period_csv(const PeriodSearch& search, bool periodogram, const TextSink& sink);
bool write_period_json(const SeriesPeriodResult& result, PeriodMethod method, bool periodogram,
                       std::string_view file_name, const TextSink& sink);

}  // namespace tessivar
