// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/periodogram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

#include "analysis/period/model.h"
#include "analysis/run_error.h"
#include "analysis/text/name_text.h"

namespace tessivar {
namespace period_search {

std::string text_of(double v) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s.precision(10);
  s << v;
  return s.str();
}

void fail(const std::string& text) { throw RunError(ErrorNumber::period, text); }

}  // namespace period_search

namespace {

using namespace period_search;

std::string band_label(const BandSeries& band) {
  return band.name.empty() ? std::string("the time series") : "band " + quoted_name(band.name);
}

// Weights 1 / error^2 relative to the smallest error of the search: the same
// once normalised, and finite for errors whose squares are not (1e-200, 1e200).
// unit scales the magnitudes: a power of two, exact.
Prepared prepare(const BandSeries& band, double t_ref, double smallest_error, double unit) {
  const std::size_t n = band.time.size();
  if (band.mag.size() != n || (!band.mag_err.empty() && band.mag_err.size() != n))
    fail(band_label(band) + " has columns of different lengths");
  if (n == 0) fail(band_label(band) + " has no observations");
  if (n < min_band_observations)
    fail(band_label(band) + " has " + std::to_string(n) +
         " observations, but a period search needs" + " at least " +
         std::to_string(min_band_observations));
  Prepared p;
  p.t.resize(n);
  p.y.resize(n);
  p.w.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = band.time[i], m = band.mag[i];
    if (!std::isfinite(t) || !std::isfinite(m))
      fail(band_label(band) + ", observation " + std::to_string(i + 1) +
           ": the time and magnitude must be finite numbers");
    double w = 1;
    if (!band.mag_err.empty()) {
      const double e = band.mag_err[i];
      if (!(e > 0) || !std::isfinite(e))
        fail(band_label(band) + ", observation " + std::to_string(i + 1) +
             ": the magnitude error " + text_of(e) + " is not a positive finite number");
      w = smallest_error > 0 ? (smallest_error / e) * (smallest_error / e) : 1 / (e * e);
    }
    p.t[i] = t - t_ref;
    p.y[i] = m * unit;
    p.w[i] = w;
    p.weight_sum += w;
  }
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) {
    p.w[i] /= p.weight_sum;
    mean += p.w[i] * p.y[i];
  }
  const bool constant =
      std::all_of(band.mag.begin(), band.mag.end(), [&](double m) { return m == band.mag[0]; });
  for (std::size_t i = 0; i < n; ++i) {
    // A band that does not vary adds nothing, not its mean's rounding.
    p.y[i] = constant ? 0.0 : p.y[i] - mean;
    p.yy += p.w[i] * p.y[i] * p.y[i];
  }
  return p;
}

// The smallest error of the search when some weight 1 / error^2 would
// overflow or underflow, else 0: then the weights are exactly 1 / error^2.
double smallest_error_needed(std::span<const BandSeries> bands) {
  double smallest = std::numeric_limits<double>::infinity();
  bool overflow = false;
  for (const BandSeries& band : bands)
    for (const double e : band.mag_err)
      if (e > 0 && std::isfinite(e)) {
        smallest = std::min(smallest, e);
        overflow = overflow || !std::isnormal(1 / (e * e));
      }
  return overflow ? smallest : 0.0;
}

// 1, or a power of two near the largest magnitude when squares of the
// magnitudes could overflow (1e200): the power is a ratio, so it is the same.
double magnitude_unit(std::span<const BandSeries> bands) {
  double largest = 0;
  for (const BandSeries& band : bands)
    for (const double m : band.mag)
      if (std::isfinite(m)) largest = std::max(largest, std::abs(m));
  return largest > 0x1p64 ? std::ldexp(1.0, -(std::ilogb(largest) + 1)) : 1.0;
}

}  // namespace

PeriodSearch search_periods(std::span<const BandSeries> bands, const PeriodSearchOptions& options) {
  if (bands.empty()) fail("there are no observations to search");
  double t_min = std::numeric_limits<double>::infinity(), t_max = -t_min;
  for (const BandSeries& band : bands)
    for (double t : band.time)
      if (std::isfinite(t)) t_min = std::min(t_min, t), t_max = std::max(t_max, t);
  std::vector<Prepared> prepared;
  // Lomb-Scargle is the same whatever the time origin, and most accurate with
  // it in the middle; phase dispersion counts phases from the first observation.
  const double t_ref = !std::isfinite(t_min)                 ? 0
                       : options.method == PeriodMethod::pdm ? t_min
                                                             : (t_min + t_max) / 2;
  const double smallest_error = smallest_error_needed(bands);
  const double unit = magnitude_unit(bands);
  for (const BandSeries& band : bands)
    prepared.push_back(prepare(band, t_ref, smallest_error, unit));
  if (std::all_of(prepared.begin(), prepared.end(), [](const Prepared& p) { return p.yy == 0; })) {
    fail(bands.size() == 1 ? band_label(bands[0]) + " does not vary: every magnitude is " +
                                 text_of(bands[0].mag[0]) + ", so there is no period to find"
                           : std::string("no band varies: each has one magnitude throughout,"
                                         " so there is no period to find"));
  }

  PeriodSearch result;
  result.grid = make_frequency_grid(t_max - t_min, options.grid);
  std::unique_ptr<Model> model;
  if (options.method == PeriodMethod::pdm)
    model = phase_dispersion_model(std::move(prepared), result.grid);
  else
    model = lomb_scargle_model(std::move(prepared), result.grid);

  std::vector<double> power(result.grid.count);
  const double fft_cost = model->fft_cost();
  if (options.grid_path == GridPath::fft && !std::isfinite(fft_cost))
    fail("phase dispersion has no FFT path: choose the exact grid or let it choose");
  const bool by_fft =
      options.grid_path == GridPath::fft ||
      (options.grid_path == GridPath::automatic && fft_cost < direct_cost(*model, result.grid));
  // The sweep visits every observation at every frequency: its work is bounded.
  std::size_t observations = 0;
  for (const BandSeries& band : bands) observations += band.time.size();
  const double steps = static_cast<double>(result.grid.count) * static_cast<double>(observations);
  if (!by_fft && steps > max_search_steps)
    fail("the search would take " + std::to_string(result.grid.count) + " frequencies times " +
         std::to_string(observations) + " observations, " + text_of(steps) + " steps, more than " +
         text_of(max_search_steps) +
         " (hours of work): raise the minimum period, lower the maximum period or the"
         " oversampling, or search fewer observations");
  if (by_fft) {
    unsigned threads = options.threads;
    if (threads == 0) {
      // As for the sweep: a thread for every two milliseconds of work.
      const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
      threads = static_cast<unsigned>(std::clamp(fft_cost / 2e6, 1.0, static_cast<double>(cores)));
    }
    const std::size_t count = result.grid.count;
    if (options.progress && !options.progress(0, count)) {
      result.cancelled = true;
      return result;
    }
    model->evaluate_by_fft(power, threads);
    if (options.progress && !options.progress(count, count)) {
      result.cancelled = true;
      return result;
    }
  } else if (!evaluate_grid(*model, result.grid, options.threads, options.progress, power)) {
    result.cancelled = true;
    return result;
  }
  result.peaks = find_peaks(*model, options.method, result.grid, power, options.top);
  if (options.keep_periodogram) result.power = std::move(power);
  return result;
}

}  // namespace tessivar
