// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/period/harmonic_model.h"

namespace tessivar {

// One band of a time series: times in days, magnitudes, and optionally their
// errors (an empty span weighs every observation alike; otherwise each weighs
// 1 / error^2). The spans must outlive the search.
struct BandSeries {
  std::string name;  // for messages; may be empty for a file with one band
  std::span<const double> time;
  std::span<const double> mag;
  std::span<const double> mag_err;
};

enum class PeriodMethod {
  lomb_scargle,   // generalised Lomb-Scargle: weighted sinusoid plus a floating mean
  pdm,            // phase dispersion over 100 bins of 0.01 in phase; power is 1 - theta
  string_length,  // the string length of Lafler and Kinman; power is 1 - theta
  bls,            // box least squares: a transit's box; power is the chi-square it removes
                  // over the total
};

// The box of a transit or eclipse the bls method found at a peak.
struct TransitBox {
  double depth = 0;        // fainter in the box than out of it, in magnitudes
  double depth_snr = 0;    // the depth over its error, from the scatter about the box
  double duration = 0;     // days, one of the durations searched
  double mid_transit = 0;  // the first mid-transit time within the data
  // The odd transits' depth less the even ones' (magnitudes), and that in
  // its standard deviations: an eclipsing binary at twice the period shows
  // one. NaN where either has no observation.
  double odd_even = std::numeric_limits<double>::quiet_NaN();
  double odd_even_sigma = std::numeric_limits<double>::quiet_NaN();
};

// The durations bls searches unless told, days: from about an hour to eight.
inline const std::vector<double> default_transit_durations = {0.04, 0.06, 0.08, 0.1, 0.125,
                                                              0.15, 0.2,  0.25, 0.33};

// What the frequency grid spans; an unset period takes its default.
struct GridOptions {
  std::optional<double> min_period;  // days; default 0.05
  std::optional<double> max_period;  // days; default half the time baseline
  double oversample = 10;            // grid step is 1 / (oversample * baseline)
};

inline constexpr double default_min_period = 0.05;
inline constexpr std::size_t max_grid_frequencies = 100'000'000;
// Frequencies times observations an exact sweep may take: about an hour of one core.
inline constexpr double max_search_steps = 1e13;

// Frequencies f_min + i * step for i = 0..count-1, in cycles per day.
struct FrequencyGrid {
  double f_min = 0;
  double step = 0;
  std::size_t count = 0;
  double at(std::size_t i) const { return f_min + step * static_cast<double>(i); }
};

// The grid from 1 / max_period to 1 / min_period for observations spanning
// baseline days. A bad range, a baseline of zero or more than
// max_grid_frequencies frequencies is a RunError that says what to change.
FrequencyGrid make_frequency_grid(double baseline, const GridOptions& options);

// Called from the calling thread every few tens of milliseconds with the
// frequencies done so far and the grid's size; returning false cancels.
using SearchProgress = std::function<bool(std::size_t done, std::size_t total)>;

// Why a peak stands where it does in the list.
enum class RankReason {
  power,        // by power alone (the sinusoid, phase dispersion)
  criterion,    // by the information criterion, lower first
  kept,         // the robust fit's best, which no other candidate's criterion clearly beats
  fundamental,  // the period a whole number of times shorter than a multiple that ranked
                // first, which predicts held-out stretches of time as well
  given,        // the period asked about (at_period)
  alias,        // an alias of it
};

struct Peak {
  double frequency;  // cycles per day, refined between the peak's grid neighbours
  double period;     // 1 / frequency
  double power;      // at the refined frequency
  // The chance that noise alone gives a peak this high anywhere on the grid;
  // NaN for phase dispersion.
  double false_alarm = std::numeric_limits<double>::quiet_NaN();
  // One standard deviation of the period, days, from the peak's curvature
  // with the errors scaled to the scatter about the fit; NaN for phase
  // dispersion or a flat peak.
  double uncertainty = std::numeric_limits<double>::quiet_NaN();
  // The ranking's information criterion (lower is better) and its excess
  // over the first peak's; NaN where the peaks are ranked by power.
  double criterion = std::numeric_limits<double>::quiet_NaN();
  double criterion_delta = std::numeric_limits<double>::quiet_NaN();
  RankReason ranked_by = RankReason::power;
  std::optional<TransitBox> box = std::nullopt;  // bls only
};

// How the power on the grid is evaluated; the peaks are refined by the
// direct double-precision evaluation either way.
enum class GridPath {
  automatic,  // whichever costs less
  exact,      // the direct sweep over every frequency and observation
  fft,        // sums by non-uniform FFT (Lomb-Scargle only)
};

// The ls method's model, HarmonicTerms. nterms: each band its own K
// harmonics and no shared shape (1: the generalised Lomb-Scargle periodogram,
// a sinusoid per band). nterms_base and nterms_band: a shape shared by the
// bands and each band's own harmonics. Unset, they take the defaults below,
// chosen on real multi-band survey light curves of pulsating stars.
struct ModelChoice {
  std::optional<int> nterms, nterms_base, nterms_band;
  std::optional<double> shape_penalty, band_penalty;
};

inline constexpr int default_nterms = 3;  // one band
inline constexpr int default_nterms_base = 4;
inline constexpr int default_nterms_band = 1;
inline constexpr double default_shape_penalty = 0.1;
inline constexpr double default_band_penalty = 1;
// The best peaks and their aliases are compared with a model of this many
// more harmonics, which tells a saw-tooth from its alias better.
inline constexpr int rescore_extra_harmonics = 2;
// Huber's threshold in standard deviations, 95 % efficient for Gaussian noise.
inline constexpr double huber_threshold = 1.345;
inline constexpr int max_nterms = 10;

// The model for a search of this many bands: a RunError for nterms with
// nterms_base or nterms_band, or a count or penalty out of range.
HarmonicTerms resolve_model(const ModelChoice& choice, std::size_t bands);

struct PeriodSearchOptions {
  PeriodMethod method = PeriodMethod::lomb_scargle;
  ModelChoice model;  // for ls
  // For bls, days; empty: default_transit_durations. Its grid's step is fine
  // enough for the shortest: its duration over the square of the baseline,
  // over a tenth of the grid's oversample.
  std::vector<double> durations;
  GridOptions grid;
  GridPath grid_path = GridPath::automatic;
  std::size_t top = 5;  // how many peaks to keep
  // No search: the power, criterion, false-alarm probability and uncertainty
  // at this period (days) and at its aliases, in peaks, the period first.
  std::optional<double> at_period;
  // No search: the spectral window of the sampling in power, at every grid
  // frequency, and no peaks.
  bool window_function = false;
  bool keep_periodogram = false;  // fill PeriodSearch::power
  unsigned threads = 0;           // 0: one for a small search, every core for a large one
  SearchProgress progress;        // may be empty
};

struct PeriodSearch {
  bool cancelled = false;  // the progress callback stopped it: nothing else is filled
  FrequencyGrid grid;
  HarmonicTerms model;        // the grid's model, for ls
  HarmonicTerms rescored;     // the model that ranked the peaks and gave their power
  std::vector<Peak> peaks;    // local maxima of the periodogram, best first
  std::vector<double> power;  // one per grid frequency, when asked for
};

// Searches one band, or several at once: then each band has its own mean and
// amplitude and the power is the bands' chi-square reductions summed over their
// summed chi-square about the means (for phase dispersion, the within-bin and
// total variances are pooled over the bands). Lomb-Scargle power lies in [0, 1];
// phase dispersion power is 1 - theta, larger is better for both. Every band
// needs at least min_band_observations finite observations with positive errors,
// and together they must span some time; anything else is a RunError.
PeriodSearch search_periods(std::span<const BandSeries> bands, const PeriodSearchOptions& options);

inline constexpr std::size_t min_band_observations = 4;

}  // namespace tessivar
