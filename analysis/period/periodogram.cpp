// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/periodogram.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <sstream>
#include <thread>
#include <utility>

#include "analysis/period/evidence.h"
#include "analysis/period/model.h"
#include "analysis/period/usable_cpus.h"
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

// Each band's cos(h x) and sin(h x), x = 2 pi f t, for h = 1..harmonics at
// every observation, in that order: what the dense fit below needs of f, made
// once for the several fits at one frequency.
struct BasisTrig {
  std::size_t harmonics = 0;
  std::vector<std::vector<double>> values;  // per band, 2 * harmonics an observation
};

BasisTrig basis_trig(const std::vector<Prepared>& bands, std::size_t harmonics, double f) {
  BasisTrig trig;
  trig.harmonics = harmonics;
  for (const Prepared& b : bands) {
    std::vector<double> v(2 * harmonics * b.t.size());
    for (std::size_t i = 0; i < b.t.size(); ++i) {
      const double phase = two_pi * f * b.t[i];
      double* at = v.data() + 2 * harmonics * i;
      // The library's sincos gives the very numbers of its cos and sin.
      for (std::size_t h = 0; h < harmonics; ++h)
        ::sincos(static_cast<double>(h + 1) * phase, &at[2 * h + 1], &at[2 * h]);
    }
    trig.values.push_back(std::move(v));
  }
  return trig;
}

// The fitted model's residuals at f, per band, by the dense normal equations
// of every coefficient (a few tens): the grid's fast route gives only the
// power. trig: basis_trig() of these bands at f, for the model's harmonics.
std::vector<std::vector<double>> residuals(const std::vector<Prepared>& bands,
                                           const HarmonicTerms& terms, const BasisTrig& trig) {
  const std::size_t nb = bands.size(), base = 2 * static_cast<std::size_t>(terms.base),
                    own = 2 * static_cast<std::size_t>(terms.band), p = nb + base + nb * own;
  double total = 0;
  for (const Prepared& b : bands) total += b.weight_sum;
  std::vector<double> a(p * p, 0.0), r(p, 0.0), x(p, 0.0);
  // The columns an observation of band bi can be other than zero in: its
  // mean, the shared shape and its own harmonics. The others add nothing to
  // the sums, not even a sign of zero, so they are left out.
  std::vector<std::size_t> live;
  auto basis = [&](std::size_t bi, std::size_t i) {
    std::fill(x.begin(), x.end(), 0.0);
    x[bi] = 1;
    const double* v = trig.values[bi].data() + 2 * trig.harmonics * i;
    for (std::size_t j = 0; j < std::max(base, own); ++j) {
      if (j < base) x[nb + j] = v[j];
      if (j < own) x[nb + base + bi * own + j] = v[j];
    }
  };
  for (std::size_t bi = 0; bi < nb; ++bi) {
    const Prepared& b = bands[bi];
    const double share = b.weight_sum / total;
    live.assign(1, bi);
    for (std::size_t j = 0; j < base; ++j) live.push_back(nb + j);
    for (std::size_t j = 0; j < own; ++j) live.push_back(nb + base + bi * own + j);
    for (std::size_t i = 0; i < b.t.size(); ++i) {
      basis(bi, i);
      const double w = b.w[i] * share;
      for (const std::size_t u : live) {
        const double wu = w * x[u];
        r[u] += wu * b.y[i];
        double* row = a.data() + u * p;
        for (const std::size_t v : live) row[v] += wu * x[v];
      }
    }
    for (std::size_t j = 0; j < own; ++j)
      a[(nb + base + bi * own + j) * (p + 1)] +=
          0.5 * share *
          ((terms.base > 0 ? terms.band_penalty : 0) + (j >= 2 ? terms.shape_penalty : 0));
  }
  for (std::size_t j = 2; j < base; ++j) a[(nb + j) * (p + 1)] += 0.5 * terms.shape_penalty;
  // Gaussian elimination with partial pivoting; a singular system leaves the
  // residuals as they are.
  std::vector<double> coef = r;
  for (std::size_t k = 0; k < p; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < p; ++i)
      if (std::abs(a[i * p + k]) > std::abs(a[pivot * p + k])) pivot = i;
    if (!(std::abs(a[pivot * p + k]) > 0)) return {};
    for (std::size_t j = 0; j < p; ++j) std::swap(a[k * p + j], a[pivot * p + j]);
    std::swap(coef[k], coef[pivot]);
    for (std::size_t i = k + 1; i < p; ++i) {
      const double q = a[i * p + k] / a[k * p + k];
      for (std::size_t j = k; j < p; ++j) a[i * p + j] -= q * a[k * p + j];
      coef[i] -= q * coef[k];
    }
  }
  for (std::size_t i = p; i-- > 0;) {
    for (std::size_t j = i + 1; j < p; ++j) coef[i] -= a[i * p + j] * coef[j];
    coef[i] /= a[i * p + i];
  }
  std::vector<std::vector<double>> out(nb);
  for (std::size_t bi = 0; bi < nb; ++bi) {
    out[bi].reserve(bands[bi].t.size());
    for (std::size_t i = 0; i < bands[bi].t.size(); ++i) {
      basis(bi, i);
      double model = 0;
      for (std::size_t u = 0; u < p; ++u) model += coef[u] * x[u];
      out[bi].push_back(bands[bi].y[i] - model);
    }
  }
  return out;
}

// Errors that the scatter about the fit says are too small: per band the
// extra variance s^2 that makes sum r^2 / (e^2 + s^2) equal the band's share
// of the degrees of freedom, added to each error.
std::vector<std::vector<double>> jittered_errors(std::span<const BandSeries> bands,
                                                 const std::vector<std::vector<double>>& r,
                                                 std::size_t parameters) {
  std::size_t n = 0;
  for (const BandSeries& b : bands) n += b.time.size();
  std::vector<std::vector<double>> errors;
  for (std::size_t bi = 0; bi < bands.size(); ++bi) {
    const BandSeries& b = bands[bi];
    // In units of the band's largest error or residual, so that no square
    // overflows whatever the scale of the numbers.
    double scale = 0;
    for (std::size_t i = 0; i < r[bi].size(); ++i)
      scale = std::max({scale, b.mag_err[i], std::abs(r[bi][i])});
    const double nb = static_cast<double>(b.time.size());
    const double dof = nb - 1 - static_cast<double>(parameters) * nb / static_cast<double>(n);
    auto excess = [&](double s2) {
      double chi = 0;
      for (std::size_t i = 0; i < r[bi].size(); ++i) {
        const double e = b.mag_err[i] / scale, d = r[bi][i] / scale;
        chi += d * d / (e * e + s2);
      }
      return chi - dof;
    };
    double lo = 0, hi = 0;
    for (double v : r[bi]) hi += (v / scale) * (v / scale);
    if (scale > 0 && std::isfinite(scale) && dof > 0 && excess(0) > 0) {
      for (int k = 0; k < 60; ++k) {
        const double mid = 0.5 * (lo + hi);
        (excess(mid) > 0 ? lo : hi) = mid;
      }
    }
    std::vector<double> e(b.mag_err.begin(), b.mag_err.end());
    if (lo > 0)
      for (double& v : e) v = scale * std::sqrt((v / scale) * (v / scale) + lo);
    // A few wild points (a cosmic ray, a blend) would otherwise pull the
    // comparison towards whichever alias happens to pass near them: Huber's
    // weight, c / |z| beyond c standard deviations, as a wider error.
    for (std::size_t i = 0; i < e.size(); ++i) {
      const double z = std::abs(r[bi][i]) / e[i];
      if (z > huber_threshold) e[i] *= std::sqrt(z / huber_threshold);
    }
    errors.push_back(std::move(e));
  }
  return errors;
}

// Huber's loss, sum rho(r / error), of the robust fit at f: iteratively
// reweighted least squares from the weights the bands hold. Each candidate
// gets weights of its own, so that outliers of one fit do not count against
// another.
double robust_loss(std::vector<Prepared> bands, const std::vector<std::vector<double>>& errors,
                   const HarmonicTerms& terms, double f, double unit) {
  constexpr int reweightings = 3;
  const double c = huber_threshold;
  std::vector<std::vector<double>> w0;
  for (const Prepared& b : bands) w0.push_back(b.w);
  auto z_of = [&](double r, double e) { return std::abs(r / unit) / e; };
  std::vector<std::vector<double>> r;
  // The weights change from one fit to the next, the basis does not.
  const BasisTrig trig = basis_trig(bands, static_cast<std::size_t>(terms.harmonics()), f);
  for (int it = 0;; ++it) {
    r = residuals(bands, terms, trig);
    if (r.empty()) return std::numeric_limits<double>::infinity();
    if (it == reweightings) break;
    for (std::size_t bi = 0; bi < bands.size(); ++bi) {
      double sum = 0;
      for (std::size_t i = 0; i < r[bi].size(); ++i) {
        const double z = z_of(r[bi][i], errors[bi][i]);
        bands[bi].w[i] = w0[bi][i] * (z > c ? c / z : 1.0);
        sum += bands[bi].w[i];
      }
      bands[bi].weight_sum = sum;
    }
  }
  double loss = 0;
  for (std::size_t bi = 0; bi < bands.size(); ++bi)
    for (std::size_t i = 0; i < r[bi].size(); ++i) {
      const double z = z_of(r[bi][i], errors[bi][i]);
      loss += z <= c ? 0.5 * z * z : c * z - 0.5 * c * c;
    }
  return loss;
}

// The bands with each band's errors widened to the scatter about the fit at
// f and by Huber's weight (errors: the widened errors), or as prepared when
// some band has no errors.
std::vector<Prepared> weigh(std::span<const BandSeries> bands,
                            const std::vector<Prepared>& prepared, const HarmonicTerms& terms,
                            double f, double t_ref, double unit,
                            std::vector<std::vector<double>>& errors) {
  if (!std::all_of(bands.begin(), bands.end(),
                   [](const BandSeries& b) { return !b.mag_err.empty(); }))
    return prepared;
  auto r = residuals(prepared, terms,
                     basis_trig(prepared, static_cast<std::size_t>(terms.harmonics()), f));
  if (r.empty()) return prepared;
  for (std::vector<double>& band : r)
    for (double& v : band) v /= unit;  // back to magnitudes
  errors = jittered_errors(bands, r, terms.parameters(bands.size()));
  std::vector<BandSeries> widened(bands.begin(), bands.end());
  for (std::size_t b = 0; b < bands.size(); ++b) widened[b].mag_err = errors[b];
  const double smallest = smallest_error_needed(widened);
  std::vector<Prepared> weighed;
  for (const BandSeries& band : widened) weighed.push_back(prepare(band, t_ref, smallest, unit));
  return weighed;
}

// The given frequency and its aliases: half and twice it, a day, a sidereal
// day and a year either side.
std::vector<double> with_aliases(double f) {
  constexpr double sidereal = 1.0027379093, year = 1 / 365.25;
  std::vector<double> out = {f, f / 2, 2 * f};
  for (double d : {1.0, sidereal, year})
    for (double sign : {-1.0, 1.0})
      if (f + sign * d > 0) out.push_back(f + sign * d);
  return out;
}

// The oversampling that gives bls a grid step of the shortest duration over
// the baseline squared, over a tenth of the asked oversampling: a transit's
// phase then drifts by a fraction of its width across the data between two
// steps.
double bls_oversample(const std::vector<double>& durations, double baseline,
                      const GridOptions& options) {
  for (const double d : durations)
    if (!(d > 0) || !std::isfinite(d))
      fail("a transit duration must be a positive number of days, not " + text_of(d));
  const double shortest = *std::min_element(durations.begin(), durations.end());
  const double step = shortest / (0.1 * options.oversample * baseline * baseline);
  const double oversample = 1 / (step * baseline);
  return std::isfinite(oversample) && oversample > 0 ? oversample : options.oversample;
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
  const double t_ref = !std::isfinite(t_min)                          ? 0
                       : options.method != PeriodMethod::lomb_scargle ? t_min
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
  const bool bls = options.method == PeriodMethod::bls;
  const std::vector<double> durations =
      options.durations.empty() ? default_transit_durations : options.durations;
  GridOptions grid_options = options.grid;
  if (bls) grid_options.oversample = bls_oversample(durations, t_max - t_min, options.grid);
  result.grid = make_frequency_grid(t_max - t_min, grid_options);
  const bool ls = options.method == PeriodMethod::lomb_scargle;
  if (ls) result.model = resolve_model(options.model, prepared.size());
  // Per band one sinusoid: the single-precision sweep.
  const bool sinusoid = ls && result.model.base == 0 && result.model.band == 1;
  std::unique_ptr<Model> model;
  if (bls)
    model = box_least_squares_model(prepared, result.grid, durations);
  else if (options.method == PeriodMethod::string_length)
    model = string_length_model(prepared, result.grid);
  else if (!ls)
    model = phase_dispersion_model(prepared, result.grid);
  else if (sinusoid)
    model = lomb_scargle_model(prepared, result.grid);
  else
    model = harmonic_model(prepared, result.grid, result.model);

  if (options.window_function) {
    result.power = spectral_window(prepared, result.grid);
    return result;
  }
  if (options.at_period) {
    // No search: the given period and its aliases, as the search would
    // report them.
    result.rescored = result.model;
    if (ls && !sinusoid) {
      int& more = result.model.base > 0 ? result.rescored.base : result.rescored.band;
      more = std::min(more + rescore_extra_harmonics, max_nterms);
    }
    const double f0 = 1 / *options.at_period;
    std::vector<std::vector<double>> errors;
    const std::vector<Prepared> weighed =
        ls && !sinusoid ? weigh(bands, prepared, result.rescored, f0, t_ref, unit, errors)
                        : prepared;
    const auto fuller = ls && !sinusoid ? harmonic_model(weighed, result.grid, result.rescored)
                                        : std::unique_ptr<Model>();
    const Model& judge = fuller ? *fuller : *model;
    for (double f : with_aliases(f0)) {
      Peak p{f, 1 / f, judge.power_at(f)};
      p.ranked_by = result.peaks.empty() ? RankReason::given : RankReason::alias;
      if (ls) p.criterion = period_search::evidence_at(weighed, f).criterion;
      if (bls) p.box = transit_box(*model, f, t_ref, unit);
      result.peaks.push_back(p);
    }
    for (Peak& p : result.peaks) p.criterion_delta = p.criterion - result.peaks.front().criterion;
    if (ls) qualify(result.peaks, judge, result.rescored, weighed, result.grid);
    return result;
  }

  std::vector<double> power(result.grid.count);
  const double fft_cost = model->fft_cost();
  if (options.grid_path == GridPath::fft && !std::isfinite(fft_cost))
    fail(std::string(bls                                   ? "box least squares"
                     : options.method == PeriodMethod::pdm ? "phase dispersion"
                                                           : "the string length") +
         " has no FFT path: choose the exact grid or let it choose");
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
      const unsigned cores = usable_cpus();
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
  result.rescored = result.model;
  if (bls) {
    result.peaks = box_peaks(*model, result.grid, power, options.top, t_ref, unit);
  } else if (sinusoid || !ls) {
    result.peaks = find_peaks(*model, options.method, result.grid, power, options.top);
    if (ls) qualify(result.peaks, *model, result.model, prepared, result.grid);
    if (bls)
      for (Peak& peak : result.peaks) peak.box = transit_box(*model, peak.frequency, t_ref, unit);
  } else {
    const std::size_t more_peaks =
        options.top > std::numeric_limits<std::size_t>::max() - 2 ? options.top : options.top + 2;
    const std::vector<Peak> grid_peaks =
        find_peaks(*model, options.method, result.grid, power, more_peaks, options.threads);
    int& more = result.model.base > 0 ? result.rescored.base : result.rescored.band;
    more = std::min(more + rescore_extra_harmonics, max_nterms);
    // Survey errors often leave out part of the scatter, and then a few
    // observations of the smallest error carry the fit. With errors, the
    // candidates are compared, and their false-alarm probability computed,
    // with each band's errors widened to the scatter about the best peak's
    // fit.
    std::vector<Prepared> weighed = prepared;
    std::vector<std::vector<double>> errors;
    if (!grid_peaks.empty())
      weighed = weigh(bands, prepared, result.rescored, grid_peaks.front().frequency, t_ref, unit,
                      errors);
    const auto fuller = harmonic_model(weighed, result.grid, result.rescored);
    // The best few peaks in order of the robust fit's loss: an alias that
    // wins on chi-square by fitting a few wild points loses here. Always the
    // same few, so that the best does not depend on how many are printed.
    constexpr std::size_t robust_ranked = 5;
    result.peaks = rescore(*fuller, result.grid, options.grid.oversample, grid_peaks,
                           std::max(options.top, evidence_ranked), options.threads);
    if (!errors.empty()) {
      const std::size_t k = std::min(result.peaks.size(), robust_ranked);
      std::vector<std::pair<double, Peak>> ranked(k);
      // Four dense fits each, an observation visiting about columns^2 / 4
      // entries of the normal equations.
      const double columns =
          static_cast<double>(result.rescored.parameters(1) + 1);  // those one band sees
      const double work = static_cast<double>(k * observations) * columns * columns;
      for_each_index(k, options.threads, work, [&](std::size_t i) {
        ranked[i] = {robust_loss(weighed, errors, result.rescored, result.peaks[i].frequency, unit),
                     result.peaks[i]};
      });
      std::stable_sort(ranked.begin(), ranked.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t i = 0; i < k; ++i) result.peaks[i] = ranked[i].second;
    }
    // Then by evidence, always over the same few for the same reason.
    {
      const std::size_t k = std::min(result.peaks.size(), evidence_ranked);
      std::vector<Peak> pool(result.peaks.begin(),
                             result.peaks.begin() + static_cast<std::ptrdiff_t>(k));
      rank_by_evidence(pool, weighed, t_max - t_min, *fuller);
      std::copy(pool.begin(), pool.end(), result.peaks.begin());
    }
    if (result.peaks.size() > options.top) result.peaks.resize(options.top);
    qualify(result.peaks, *fuller, result.rescored, weighed, result.grid);
  }
  if (options.keep_periodogram) result.power = std::move(power);
  return result;
}

}  // namespace tessivar
