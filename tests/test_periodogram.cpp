// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "analysis/period/model.h"
#include "analysis/period/periodogram.h"
#include "analysis/run_error.h"

namespace tessivar {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

struct Curve {
  std::string name;
  std::vector<double> t, mag, err;
  BandSeries band() const { return {name, t, mag, err}; }
};

// Irregular times over `days`, magnitudes from shape(phase), Gaussian noise.
template <class Shape>
Curve make_curve(unsigned seed, std::size_t n, double days, double period, Shape shape,
                 double noise, bool with_errors) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> day(0, days), err(0.5 * noise, 1.5 * noise);
  std::normal_distribution<double> gauss(0, 1);
  Curve c;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2450000.5 + day(rng);
    const double phase = std::fmod(t / period, 1.0);
    const double e = with_errors ? err(rng) : noise;
    c.t.push_back(t);
    c.mag.push_back(shape(phase) + e * gauss(rng));
    if (with_errors) c.err.push_back(e);
  }
  return c;
}

double sinusoid(double phase) { return 12 + 0.3 * std::sin(two_pi * phase); }
// A slow fall over 0.95 of the cycle, a quick rise over 0.05.
double sawtooth(double phase) {
  return phase < 0.95 ? 12 + 0.5 * phase / 0.95 : 12.5 - 0.5 * (phase - 0.95) / 0.05;
}

// Chi-square of the weighted least-squares fit y = a + b cos + c sin at f,
// solved from the normal equations; with f = 0, of the mean alone.
double chi_square(const Curve& c, double f) {
  const std::size_t n = c.t.size();
  const int k = f == 0 ? 1 : 3;
  double a[3][4] = {};
  auto basis = [&](std::size_t i, int j) {
    const double x = two_pi * f * c.t[i];
    return j == 0 ? 1.0 : j == 1 ? std::cos(x) : std::sin(x);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const double w = c.err.empty() ? 1.0 : 1 / (c.err[i] * c.err[i]);
    for (int r = 0; r < k; ++r) {
      for (int q = 0; q < k; ++q) a[r][q] += w * basis(i, r) * basis(i, q);
      a[r][3] += w * basis(i, r) * c.mag[i];
    }
  }
  for (int p = 0; p < k; ++p)
    for (int r = p + 1; r < k; ++r) {
      const double m = a[r][p] / a[p][p];
      for (int q = p; q < 4; ++q) a[r][q] -= m * a[p][q];
    }
  double coef[3] = {};
  for (int r = k - 1; r >= 0; --r) {
    double v = a[r][3];
    for (int q = r + 1; q < k; ++q) v -= a[r][q] * coef[q];
    coef[r] = v / a[r][r];
  }
  double chi = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = c.err.empty() ? 1.0 : 1 / (c.err[i] * c.err[i]);
    double model = 0;
    for (int j = 0; j < k; ++j) model += coef[j] * basis(i, j);
    chi += w * (c.mag[i] - model) * (c.mag[i] - model);
  }
  return chi;
}

// The combined power by definition: chi-square reductions over chi-square about the means.
double ls_definition(const std::vector<Curve>& bands, double f) {
  double reduction = 0, total = 0;
  for (const Curve& c : bands) {
    const double chi0 = chi_square(c, 0);
    reduction += chi0 - chi_square(c, f);
    total += chi0;
  }
  return reduction / total;
}

// Power by definition: each band's observations sorted into the bins centred
// on phases 0.00 .. 0.99 counted from the first observation, the sample
// variances pooled against the total about each band's mean; 1 - their ratio.
double pdm_definition(const std::vector<Curve>& bands, double f) {
  double within = 0, within_dof = 0, total = 0, total_dof = 0;
  double t0 = INFINITY;
  for (const Curve& c : bands) t0 = std::min(t0, *std::min_element(c.t.begin(), c.t.end()));
  for (const Curve& c : bands) {
    std::array<std::vector<double>, 100> bins;
    double mean = 0;
    for (double m : c.mag) mean += m / static_cast<double>(c.mag.size());
    for (std::size_t i = 0; i < c.t.size(); ++i) {
      const double x = f * (c.t[i] - t0), phase = x - std::floor(x);
      bins[static_cast<std::size_t>(std::lround(phase * 100)) % 100].push_back(c.mag[i]);
      total += (c.mag[i] - mean) * (c.mag[i] - mean);
    }
    total_dof += static_cast<double>(c.t.size()) - 1;
    for (const auto& bin : bins) {
      if (bin.size() < 2) continue;
      double m = 0, v = 0;
      for (double x : bin) m += x / static_cast<double>(bin.size());
      for (double x : bin) v += (x - m) * (x - m);
      within += v;
      within_dof += static_cast<double>(bin.size()) - 1;
    }
  }
  return within_dof > 0 ? 1 - (within / within_dof) / (total / total_dof) : 0;
}

std::vector<BandSeries> series(const std::vector<Curve>& bands) {
  std::vector<BandSeries> s;
  for (const Curve& c : bands) s.push_back(c.band());
  return s;
}

struct DefinitionCase {
  const char* name;
  PeriodMethod method;
  std::vector<Curve> bands;
};

TEST(Periodogram, GridAndPeaksAgreeWithTheDefinitions) {
  const Curve plain = make_curve(1, 40, 30, 1.7, sinusoid, 0.05, false);
  const Curve weighted = make_curve(2, 35, 25, 0.9, sawtooth, 0.08, true);
  Curve second = make_curve(3, 20, 28, 1.7, sinusoid, 0.03, true);
  second.name = "V";
  for (double& m : second.mag) m = 2 * m - 5;  // its own mean and amplitude
  Curve first_weighted = make_curve(4, 30, 30, 1.7, sinusoid, 0.05, true);
  first_weighted.name = "B";
  const std::vector<DefinitionCase> cases = {
      {"lomb-scargle, no errors", PeriodMethod::lomb_scargle, {plain}},
      {"lomb-scargle, weighted", PeriodMethod::lomb_scargle, {weighted}},
      {"lomb-scargle, two bands", PeriodMethod::lomb_scargle, {first_weighted, second}},
      {"phase dispersion", PeriodMethod::pdm, {weighted}},
      {"phase dispersion, two bands", PeriodMethod::pdm, {first_weighted, second}},
  };
  for (const DefinitionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool ls = c.method == PeriodMethod::lomb_scargle;
    auto definition = [&](double f) {
      return ls ? ls_definition(c.bands, f) : pdm_definition(c.bands, f);
    };
    // Each path to the grid, the same refined peaks from either.
    std::vector<Peak> first_peaks;
    for (GridPath path : {GridPath::exact, GridPath::fft}) {
      if (!ls && path == GridPath::fft) continue;
      SCOPED_TRACE(path == GridPath::fft ? "fft" : "exact");
      PeriodSearchOptions options;
      options.method = c.method;
      options.grid_path = path;
      options.model.nterms = 1;  // the sinusoid: the model of both paths
      options.grid.min_period = 0.3;
      options.keep_periodogram = true;
      options.top = 3;
      const auto bands = series(c.bands);
      const PeriodSearch r = search_periods(bands, options);
      ASSERT_EQ(r.power.size(), r.grid.count);
      ASSERT_GT(r.grid.count, 100u);
      // The grid's sweep, or the sums by FFT, against the double-precision
      // definition (whose own phases, of uncentred times, are good to some 1e-9).
      const double grid_tolerance = !ls ? 1e-12 : 1e-8;
      for (std::size_t i = 0; i < r.grid.count; ++i)
        ASSERT_NEAR(r.power[i], definition(r.grid.at(i)), grid_tolerance) << "at " << i;
      ASSERT_EQ(r.peaks.size(), 3u);
      for (std::size_t p = 0; p < r.peaks.size(); ++p) {
        const Peak& peak = r.peaks[p];
        EXPECT_DOUBLE_EQ(peak.period, 1 / peak.frequency);
        EXPECT_NEAR(peak.power, definition(peak.frequency), 1e-9);
        if (p > 0) {
          EXPECT_GE(r.peaks[p - 1].power, peak.power);
        }
        // Refined: at least as high as the grid point it came from and its neighbours.
        const auto i =
            static_cast<std::size_t>(std::lround((peak.frequency - r.grid.f_min) / r.grid.step));
        EXPECT_GE(peak.power, definition(r.grid.at(i)) - 1e-12);
        if (ls) {  // and, the power being smooth, a true maximum
          EXPECT_GE(peak.power, definition(peak.frequency + 1e-3 * r.grid.step) - 1e-12);
          EXPECT_GE(peak.power, definition(peak.frequency - 1e-3 * r.grid.step) - 1e-12);
        }
      }
      if (first_peaks.empty()) {
        first_peaks = r.peaks;
      } else {
        for (std::size_t p = 0; p < r.peaks.size(); ++p) {
          EXPECT_EQ(r.peaks[p].frequency, first_peaks[p].frequency);
          EXPECT_EQ(r.peaks[p].power, first_peaks[p].power);
        }
      }
    }
  }
}

struct HarmonicFftCase {
  const char* name;
  std::vector<Curve> bands;
  ModelChoice model;
  double oversample;
};

// The harmonic models' grid by FFT against their direct sweep at every grid
// frequency, and the same refined peaks from both: one band and several, the
// fits of fixed size and the general one, and a grid that takes the
// transforms in more than one run of frequencies.
TEST(Periodogram, HarmonicGridByFftMatchesTheSweep) {
  Curve v = make_curve(21, 60, 40, 0.71, sawtooth, 0.03, true);
  v.name = "V";
  Curve b = make_curve(22, 45, 38, 0.71, sawtooth, 0.05, true);
  b.name = "B";
  for (double& m : b.mag) m = 1.4 * m - 4;
  Curve r = make_curve(23, 30, 36, 0.71, sinusoid, 0.02, true);
  r.name = "R";
  Curve i = make_curve(24, 25, 39, 0.71, sawtooth, 0.04, true);
  i.name = "I";
  const Curve plain = make_curve(25, 80, 30, 1.9, sawtooth, 0.05, false);
  ModelChoice six, wide;
  six.nterms = 6;
  wide.nterms_base = 10, wide.nterms_band = 2, wide.shape_penalty = 0.02;
  const std::vector<HarmonicFftCase> cases = {
      {"one band, the default", {plain}, {}, 10},
      {"one band weighted, six harmonics", {v}, six, 10},
      {"two bands, the default", {v, b}, {}, 10},
      {"four bands, a wide shape over two runs of frequencies", {v, b, r, i}, wide, 400},
  };
  for (const HarmonicFftCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bands = series(c.bands);
    std::vector<PeriodSearch> found;
    for (GridPath path : {GridPath::exact, GridPath::fft}) {
      PeriodSearchOptions options;
      options.grid_path = path;
      options.model = c.model;
      options.grid.min_period = 0.1;
      options.grid.oversample = c.oversample;
      options.keep_periodogram = true;
      options.top = 4;
      found.push_back(search_periods(bands, options));
    }
    const PeriodSearch &exact = found[0], &fft = found[1];
    ASSERT_EQ(exact.power.size(), fft.power.size());
    ASSERT_GT(exact.power.size(), 1000u);
    double worst = 0;
    for (std::size_t k = 0; k < exact.power.size(); ++k)
      worst = std::max(worst, std::abs(exact.power[k] - fft.power[k]));
    EXPECT_LT(worst, 1e-10);
    ASSERT_EQ(exact.peaks.size(), fft.peaks.size());
    for (std::size_t p = 0; p < exact.peaks.size(); ++p) {
      EXPECT_EQ(exact.peaks[p].frequency, fft.peaks[p].frequency) << "peak " << p;
      EXPECT_EQ(exact.peaks[p].power, fft.peaks[p].power) << "peak " << p;
    }
  }
}

// The generalised Lomb-Scargle power summed directly in long double, times
// taken about their middle as the search takes them.
double ls_long_double(const Curve& c, double f) {
  long double t_mid = 0, weight = 0;
  for (double t : c.t) t_mid += t;
  t_mid /= static_cast<long double>(c.t.size());
  long double w_[9] = {};  // w, w cos, w sin, w cos^2, w sin^2, w cos sin, w y, w y cos, w y sin
  long double wyy = 0;
  for (std::size_t i = 0; i < c.t.size(); ++i) {
    const long double w =
        c.err.empty() ? 1.0L : 1.0L / (static_cast<long double>(c.err[i]) * c.err[i]);
    const long double cycles = static_cast<long double>(f) * (c.t[i] - t_mid);
    const long double x = 2 * std::numbers::pi_v<long double> * (cycles - std::nearbyint(cycles));
    const long double co = std::cos(x), si = std::sin(x), y = c.mag[i];
    const long double terms[9] = {1, co, si, co * co, si * si, co * si, y, y * co, y * si};
    for (int q = 0; q < 9; ++q) w_[q] += w * terms[q];
    wyy += w * y * y;
    weight += w;
  }
  for (long double& v : w_) v /= weight;
  wyy /= weight;
  const long double yy = wyy - w_[6] * w_[6], yc = w_[7] - w_[6] * w_[1],
                    ys = w_[8] - w_[6] * w_[2], cc = w_[3] - w_[1] * w_[1],
                    ss = w_[4] - w_[2] * w_[2], cs = w_[5] - w_[1] * w_[2];
  return static_cast<double>((ss * yc * yc + cc * ys * ys - 2 * cs * yc * ys) /
                             (yy * (cc * ss - cs * cs)));
}

// Over a baseline of thousands of days the exact grid's sines and cosines are
// carried from frequency to frequency; the power must not drift from the sum.
TEST(Periodogram, ExactGridKeepsToTheLongDoubleSumOverALongBaseline) {
  const Curve plain = make_curve(7, 603, 4000, 0.37, sinusoid, 0.05, false);
  const Curve weighted = make_curve(8, 450, 3000, 0.61, sawtooth, 0.08, true);
  for (const Curve* c : {&plain, &weighted}) {
    SCOPED_TRACE(c->err.empty() ? "no errors" : "weighted");
    PeriodSearchOptions options;
    options.grid_path = GridPath::exact;
    options.model.nterms = 1;
    options.grid.min_period = 0.3;
    options.grid.max_period = 0.7;
    options.keep_periodogram = true;
    const std::vector<BandSeries> bands = {c->band()};
    const PeriodSearch r = search_periods(bands, options);
    ASSERT_GT(r.grid.count, 50000u);
    double worst = 0;
    for (std::size_t i = 0; i < r.grid.count; i += 97)
      worst = std::max(worst, std::abs(r.power[i] - ls_long_double(*c, r.grid.at(i))));
    EXPECT_LT(worst, 1e-10);
  }
}

struct RecoveryCase {
  const char* name;
  PeriodMethod method;
  double (*shape)(double);
  double period;
};

TEST(Periodogram, FindsSinusoidAndSawtoothWithinTheGridStep) {
  const RecoveryCase cases[] = {
      {"lomb-scargle, sinusoid", PeriodMethod::lomb_scargle, sinusoid, 0.5617},
      {"lomb-scargle, sawtooth", PeriodMethod::lomb_scargle, sawtooth, 2.345},
      {"phase dispersion, sinusoid", PeriodMethod::pdm, sinusoid, 0.5617},
      {"phase dispersion, sawtooth", PeriodMethod::pdm, sawtooth, 2.345},
  };
  for (const RecoveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Curve curve = make_curve(11, 300, 400, c.period, c.shape, 0.02, true);
    PeriodSearchOptions options;
    options.method = c.method;
    const BandSeries band = curve.band();
    const PeriodSearch r = search_periods({&band, 1}, options);
    ASSERT_FALSE(r.peaks.empty());
    EXPECT_NEAR(r.peaks[0].frequency, 1 / c.period, r.grid.step);
  }
}

TEST(Periodogram, GridDefaultsAndLimits) {
  const FrequencyGrid g = make_frequency_grid(100, {});
  EXPECT_DOUBLE_EQ(g.f_min, 1 / 50.0);   // half the baseline
  EXPECT_DOUBLE_EQ(g.step, 1 / 1000.0);  // oversample 10
  EXPECT_EQ(g.count, 19981u);            // up to 1 / 0.05 d
}

TEST(Periodogram, Errors) {
  const Curve good = make_curve(5, 30, 50, 1.3, sinusoid, 0.05, false);
  Curve few = good;
  few.t.resize(3), few.mag.resize(3);
  few.name = "R";
  Curve empty;
  empty.name = "I";
  Curve zero_error = make_curve(6, 10, 50, 1.3, sinusoid, 0.05, true);
  zero_error.err[4] = 0;
  Curve ragged = good;
  ragged.mag.pop_back();
  Curve one_time = good;
  std::fill(one_time.t.begin(), one_time.t.end(), 2450000.0);
  Curve hundred_days = good;  // a baseline of exactly 100 d
  hundred_days.t[0] = 2450000.0, hundred_days.t[1] = 2450100.0;
  Curve not_finite = good;
  not_finite.mag[2] = NAN;
  Curve flat = good;
  std::fill(flat.mag.begin(), flat.mag.end(), 12.5);
  Curve flat_too = flat;
  flat_too.name = "B";
  Curve far_times = good;
  far_times.t.front() = -1e308, far_times.t.back() = 1e308;
  struct Row {
    const char* name;
    std::vector<Curve> bands;
    GridOptions grid;
    const char* message;
    bool pdm_by_fft = false;
  };
  GridOptions inverted;
  inverted.min_period = 2, inverted.max_period = 1;
  GridOptions negative;
  negative.min_period = -1;
  GridOptions no_oversampling;
  no_oversampling.oversample = 0;
  GridOptions huge;
  huge.min_period = 1e-6;
  const std::vector<Row> rows = {
      {"too few", {few}, {}, "band \"R\" has 3 observations, but a period search needs at least 4"},
      {"empty band", {good, empty}, {}, "band \"I\" has no observations"},
      {"zero error",
       {zero_error},
       {},
       "the time series, observation 5: the magnitude error 0 is not a positive finite number"},
      {"ragged", {ragged}, {}, "the time series has columns of different lengths"},
      {"not finite",
       {not_finite},
       {},
       "the time series, observation 3: the time and magnitude must be finite numbers"},
      {"does not vary",
       {flat},
       {},
       "the time series does not vary: every magnitude is 12.5, so there is no period to find"},
      {"no band varies",
       {flat, flat_too},
       {},
       "no band varies: each has one magnitude throughout, so there is no period to find"},
      {"times at the ends of a double",
       {far_times},
       {},
       "the observations span more time than a double can hold: a period search needs a finite "
       "span"},
      {"one time",
       {one_time},
       {},
       "the observations span no time: a period search needs them at different times"},
      {"inverted range",
       {good},
       inverted,
       "the period range 2 d to 1 d is empty: the maximum period must exceed the minimum"},
      {"negative period",
       {good},
       negative,
       "the minimum period must be a positive number of days, not -1"},
      {"no oversampling",
       {good},
       no_oversampling,
       "the oversampling must be a positive number, not 0"},
      {"grid too large",
       {hundred_days},
       huge,
       "the frequency grid would hold 999999981 frequencies, more than 100000000: raise the "
       "minimum period, lower the maximum period or lower the oversampling"},
      {"phase dispersion by FFT",
       {good},
       {},
       "phase dispersion has no FFT path: choose the exact grid or let it choose",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PeriodSearchOptions options;
    options.grid = row.grid;
    if (row.pdm_by_fft) options.method = PeriodMethod::pdm, options.grid_path = GridPath::fft;
    const auto bands = series(row.bands);
    try {
      search_periods(bands, options);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), ErrorNumber::period);
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

TEST(Periodogram, ThreadsGiveTheSameBitsAndProgressCanCancel) {
  const Curve curve = make_curve(8, 200, 500, 0.7, sawtooth, 0.03, true);
  const BandSeries band = curve.band();
  struct Case {
    PeriodMethod method;
    GridPath grid;
    std::optional<int> nterms;
    double min_period;
  };
  // The harmonic model over a shorter grid: it costs ten sinusoids.
  for (const Case& c : {Case{PeriodMethod::lomb_scargle, GridPath::exact, 1, 0.05},
                        Case{PeriodMethod::lomb_scargle, GridPath::fft, 1, 0.05},
                        Case{PeriodMethod::lomb_scargle, GridPath::exact, std::nullopt, 0.3},
                        Case{PeriodMethod::lomb_scargle, GridPath::fft, std::nullopt, 0.3},
                        Case{PeriodMethod::pdm, GridPath::exact, std::nullopt, 0.05}}) {
    SCOPED_TRACE(
        std::string(!c.nterms && c.method == PeriodMethod::lomb_scargle ? "harmonic, " : "") +
        (c.grid == GridPath::fft ? "fft" : "exact"));
    const PeriodMethod method = c.method;
    PeriodSearchOptions options;
    options.method = method;
    options.grid_path = c.grid;
    options.model.nterms = c.nterms;
    options.grid.min_period = c.min_period;
    options.keep_periodogram = true;
    options.threads = 1;
    std::size_t last_done = 0, calls = 0;
    options.progress = [&](std::size_t done, std::size_t total) {
      EXPECT_GE(done, last_done);
      EXPECT_LE(done, total);
      last_done = done, ++calls;
      return true;
    };
    const PeriodSearch one = search_periods({&band, 1}, options);
    EXPECT_GE(calls, 1u);
    EXPECT_EQ(last_done, one.grid.count);
    options.threads = 4;
    last_done = 0;
    const PeriodSearch four = search_periods({&band, 1}, options);
    EXPECT_EQ(one.power, four.power);
    ASSERT_EQ(one.peaks.size(), 5u);
    ASSERT_EQ(four.peaks.size(), 5u);
    // Every printed number: the candidates' scans and robust fits run on
    // the threads too, each into its own place.
    const auto same = [](double a, double b) {  // to the bit, a NaN as any other
      return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    for (std::size_t i = 0; i < one.peaks.size(); ++i) {
      const Peak &a = one.peaks[i], &b = four.peaks[i];
      for (const auto& [x, y] : {std::pair{a.frequency, b.frequency},
                                 {a.power, b.power},
                                 {a.false_alarm, b.false_alarm},
                                 {a.uncertainty, b.uncertainty},
                                 {a.criterion, b.criterion}})
        EXPECT_TRUE(same(x, y)) << "peak " << i << ": " << x << " and " << y;
    }

    for (unsigned threads : {1u, 4u}) {
      options.threads = threads;
      options.progress = [](std::size_t, std::size_t) { return false; };
      const PeriodSearch stopped = search_periods({&band, 1}, options);
      EXPECT_TRUE(stopped.cancelled);
      EXPECT_TRUE(stopped.peaks.empty());
      EXPECT_TRUE(stopped.power.empty());
    }
  }
}

// Every index once whatever the threads, and a task's exception thrown to
// the caller after the others stop.
TEST(Periodogram, EachIndexOnceOnAnyThreadsAndTheFirstFaultThrown) {
  for (const unsigned threads : {1u, 3u, 0u})
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{257}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count));
      std::vector<std::atomic<int>> seen(count);
      period_search::for_each_index(count, threads, 1e9, [&](std::size_t i) { ++seen[i]; });
      EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto& v) { return v == 1; }));
      if (count < 2) continue;
      EXPECT_THROW(period_search::for_each_index(count, threads, 1e9,
                                                 [&](std::size_t i) {
                                                   if (i == count / 2) throw std::bad_alloc();
                                                 }),
                   std::bad_alloc);
    }
}

// A model whose power is a sum of narrow parabolas, one per bump: centre,
// height. The grid is 1, 2, 3, ... cycles per day.
class Bumps final : public period_search::Model {
 public:
  struct Bump {
    double centre, height;
  };
  Bumps(std::vector<Bump> bumps, bool vertex_downhill)
      : bumps_(std::move(bumps)), vertex_downhill_(vertex_downhill) {}

  std::unique_ptr<Scratch> scratch() const override { return std::make_unique<Scratch>(); }
  void evaluate(std::size_t first, std::size_t count, double* power, Scratch&) const override {
    for (std::size_t k = 0; k < count; ++k) power[k] = at(1.0 + static_cast<double>(first + k));
  }
  // Off the refinement's sub-grid, a model that breaks the parabola's promise.
  double power_at(double f) const override { return vertex_downhill_ ? 0.0 : at(f); }
  void powers_on(double f0, double step, std::size_t count, double* out) const override {
    for (std::size_t k = 0; k < count; ++k) out[k] = at(f0 + step * static_cast<double>(k));
  }
  std::size_t observations() const override { return 1; }

 private:
  double at(double f) const {
    double p = 0;
    for (const Bump& b : bumps_) p = std::max(p, b.height - 2.0 * (f - b.centre) * (f - b.centre));
    return p;
  }
  std::vector<Bump> bumps_;
  bool vertex_downhill_;
};

// The peaks come from a few more maxima than asked for, refined; a refinement
// never goes below the sub-grid's best.
TEST(Periodogram, PeaksRefineAFewMoreCandidatesThanAskedAndNeverGoDownhill) {
  const FrequencyGrid grid{1.0, 1.0, 60};
  // On the grid the bump at 40.4 is the lowest of four; between grid points it
  // is the highest.
  const std::vector<Bumps::Bump> bumps = {{10.01, 0.9}, {20, 0.85}, {30, 0.8}, {40.4, 0.95}};
  std::vector<double> power(grid.count);
  const Bumps smooth(bumps, false);
  auto scratch = smooth.scratch();
  smooth.evaluate(0, grid.count, power.data(), *scratch);
  ASSERT_LT(power[39], power[29]);

  struct Case {
    std::size_t top;
    std::vector<double> centres;  // of the peaks, best first
  };
  const Case cases[] = {
      {1, {10.01}},        // three candidates: not the fourth, however high it refines
      {2, {40.4, 10.01}},  // four: the fourth refines to the top
      {5, {40.4, 10.01, 20, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    const std::vector<Peak> peaks =
        period_search::find_peaks(smooth, PeriodMethod::lomb_scargle, grid, power, c.top);
    ASSERT_EQ(peaks.size(), c.centres.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      EXPECT_NEAR(peaks[i].frequency, c.centres[i], 1e-9);
      EXPECT_DOUBLE_EQ(peaks[i].period, 1 / peaks[i].frequency);
    }
  }

  // Where the parabola's vertex is lower than the sub-grid's best point, the
  // point stays: its frequency on the sub-grid, its power as measured there.
  const Bumps downhill(bumps, true);
  const std::vector<Peak> peaks =
      period_search::find_peaks(downhill, PeriodMethod::lomb_scargle, grid, power, 1);
  ASSERT_EQ(peaks.size(), 1u);
  const double sub_step = 2.0 / 64;
  const double f = peaks[0].frequency;
  EXPECT_NEAR(std::remainder(f - 9.0, sub_step), 0.0, 1e-12);
  EXPECT_NEAR(f, 10.01, sub_step / 2);
  EXPECT_DOUBLE_EQ(peaks[0].power, 0.9 - 2.0 * (f - 10.01) * (f - 10.01));
}

// What a callback throws ends the search on the calling thread, with the
// workers stopped, never the process; asking for more peaks than there are
// gives them all.
TEST(Periodogram, ThrowingCallbackAndHugeTop) {
  // Long enough (some 10^9 visits) that the callback is called while the
  // workers run.
  const Curve long_curve = make_curve(7, 20000, 500, 0.7, sawtooth, 0.03, false);
  const BandSeries long_band = long_curve.band();
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    PeriodSearchOptions options;
    options.threads = threads;
    options.grid.min_period = 0.1;
    options.grid_path = GridPath::exact;  // the sweep, whose workers run beside the callback
    bool during = false;
    options.progress = [&](std::size_t done, std::size_t total) -> bool {
      during = done < total;
      throw std::runtime_error("stop");
    };
    EXPECT_THROW(search_periods({&long_band, 1}, options), std::runtime_error);
    EXPECT_TRUE(during);
  }
  const Curve curve = make_curve(8, 200, 500, 0.7, sawtooth, 0.03, false);
  const BandSeries band = curve.band();
  PeriodSearchOptions all, million;
  all.top = std::numeric_limits<std::size_t>::max();
  million.top = 1'000'000;
  all.grid.min_period = million.grid.min_period = 1;  // a few hundred maxima to refine
  const std::size_t peaks = search_periods({&band, 1}, all).peaks.size();
  EXPECT_GT(peaks, 5u);
  EXPECT_EQ(peaks, search_periods({&band, 1}, million).peaks.size());
}

// Magnitudes near 1e200 and errors near 1e-200 search as ordinary ones:
// the same peaks, since the power is a ratio.
TEST(Periodogram, ScaleOfTheNumbersDoesNotMatter) {
  const Curve curve = make_curve(9, 120, 300, 0.61, sinusoid, 0.02, true);
  Curve huge = curve, tiny_errors = curve;
  for (double& m : huge.mag) m *= 1e200;
  for (double& e : huge.err) e *= 1e200;
  for (double& e : tiny_errors.err) e *= 1e-200;
  for (PeriodMethod method : {PeriodMethod::lomb_scargle, PeriodMethod::pdm}) {
    PeriodSearchOptions options;
    options.method = method;
    const BandSeries plain_band = curve.band();
    for (const Curve* scaled : {&huge, &tiny_errors}) {
      // Errors 1e200 times smaller than the scatter are widened to it by the
      // harmonic models' comparison of candidates: that case is the sinusoid's.
      if (scaled == &tiny_errors) options.model.nterms = 1;
      const PeriodSearch plain = search_periods({&plain_band, 1}, options);
      const BandSeries scaled_band = scaled->band();
      const PeriodSearch s = search_periods({&scaled_band, 1}, options);
      ASSERT_EQ(s.peaks.size(), plain.peaks.size());
      EXPECT_NEAR(s.peaks[0].frequency, plain.peaks[0].frequency, 1e-9);
      EXPECT_NEAR(s.peaks[0].power, plain.peaks[0].power, 1e-9);
    }
  }
}

// Frequencies times observations past the bound are refused with the
// figures, before any work.
TEST(Periodogram, WorkPastTheBoundIsRefused) {
  Curve many;
  for (int i = 0; i < 200000; ++i) {
    many.t.push_back(2450000.0 + 100.0 * i / 199999);
    many.mag.push_back(12 + 0.1 * std::sin(i));
  }
  const BandSeries band = many.band();
  PeriodSearchOptions options;
  options.grid.min_period = 1.5e-5;  // some 6.7e7 frequencies
  options.grid_path = GridPath::exact;
  try {
    search_periods({&band, 1}, options);
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), ErrorNumber::period);
    EXPECT_NE(std::string(e.what()).find(" frequencies times 200000 observations, "),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("more than 1e+13"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tessivar
