// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/period/harmonic_model.h"
#include "analysis/period/harmonic_sums.h"
#include "analysis/period/periodogram.h"

namespace tessivar {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

struct Band {
  std::vector<double> t, y, w;  // w raw, 1 / error^2
};

// Nights at the same hour for a few seasons, as a survey on one site sees a star.
Band survey_band(unsigned seed, std::size_t n, double period, double amplitude,
                 double (*shape)(double), double noise) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> night(0, 2000);
  std::uniform_real_distribution<double> hour(-0.05, 0.05), err(0.5 * noise, 2 * noise);
  std::normal_distribution<double> gauss(0, 1);
  Band b;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = night(rng) + hour(rng);
    const double e = err(rng);
    b.t.push_back(t);
    b.y.push_back(15 + amplitude * shape(std::fmod(t / period, 1.0)) + e * gauss(rng));
    b.w.push_back(1 / (e * e));
  }
  return b;
}

// A fast rise and a slow decline, as a fundamental-mode pulsator's.
double sawtooth(double phase) { return phase < 0.15 ? 1 - phase / 0.15 : (phase - 0.15) / 0.85; }

// Term j of a run of harmonics: cos x, sin x, cos 2x, sin 2x, ...
double harmonic(std::size_t j, double x) {
  const double h = static_cast<double>(j / 2 + 1);
  return j % 2 ? std::sin(h * x) : std::cos(h * x);
}

// The penalised least-squares objective minimised directly: the dense normal
// equations of every band's mean, the shared harmonics and the bands' own,
// solved by Gaussian elimination.
double direct_power(const std::vector<Band>& bands, const HarmonicTerms& terms, double f) {
  const std::size_t nb = bands.size();
  const std::size_t base = 2 * static_cast<std::size_t>(terms.base);
  const std::size_t own = 2 * static_cast<std::size_t>(terms.band);
  const std::size_t p = nb + base + nb * own;
  double total_w = 0;
  for (const Band& b : bands)
    for (double w : b.w) total_w += w;
  std::vector<double> a(p * p, 0.0), r(p, 0.0), lambda(p, 0.0);
  double chi0 = 0;
  for (std::size_t bi = 0; bi < nb; ++bi) {
    const Band& b = bands[bi];
    double sw = 0, swy = 0;
    for (std::size_t i = 0; i < b.t.size(); ++i) sw += b.w[i], swy += b.w[i] * b.y[i];
    for (std::size_t i = 0; i < b.t.size(); ++i)
      chi0 += b.w[i] / total_w * (b.y[i] - swy / sw) * (b.y[i] - swy / sw);
    for (std::size_t j = 0; j < own; ++j) {
      const int h = static_cast<int>(j / 2) + 1;
      lambda[nb + base + bi * own + j] =
          0.5 * sw / total_w *
          ((terms.base > 0 ? terms.band_penalty : 0) + (h >= 2 ? terms.shape_penalty : 0));
    }
    for (std::size_t i = 0; i < b.t.size(); ++i) {
      std::vector<double> x(p, 0.0);
      x[bi] = 1;
      const double phase = two_pi * f * b.t[i];
      for (std::size_t j = 0; j < base; ++j) x[nb + j] = harmonic(j, phase);
      for (std::size_t j = 0; j < own; ++j) x[nb + base + bi * own + j] = harmonic(j, phase);
      const double w = b.w[i] / total_w;
      for (std::size_t u = 0; u < p; ++u) {
        r[u] += w * x[u] * b.y[i];
        for (std::size_t v = 0; v < p; ++v) a[u * p + v] += w * x[u] * x[v];
      }
    }
  }
  for (std::size_t j = 0; j < base; ++j)
    if (j >= 2) lambda[nb + j] = 0.5 * terms.shape_penalty;
  for (std::size_t j = 0; j < p; ++j) a[j * p + j] += lambda[j];
  std::vector<double> m = a, x = r;
  for (std::size_t k = 0; k < p; ++k)
    for (std::size_t i = k + 1; i < p; ++i) {
      const double q = m[i * p + k] / m[k * p + k];
      for (std::size_t j = k; j < p; ++j) m[i * p + j] -= q * m[k * p + j];
      x[i] -= q * x[k];
    }
  for (std::size_t i = p; i-- > 0;) {
    for (std::size_t j = i + 1; j < p; ++j) x[i] -= m[i * p + j] * x[j];
    x[i] /= m[i * p + i];
  }
  // Objective: sum w (y - X beta)^2 + beta' Lambda beta, with y raw.
  double objective = 0;
  for (std::size_t bi = 0; bi < nb; ++bi) {
    const Band& b = bands[bi];
    for (std::size_t i = 0; i < b.t.size(); ++i) {
      const double phase = two_pi * f * b.t[i];
      double model = x[bi];
      for (std::size_t j = 0; j < base; ++j) model += x[nb + j] * harmonic(j, phase);
      for (std::size_t j = 0; j < own; ++j)
        model += x[nb + base + bi * own + j] * harmonic(j, phase);
      objective += b.w[i] / total_w * (b.y[i] - model) * (b.y[i] - model);
    }
  }
  for (std::size_t j = 0; j < p; ++j) objective += lambda[j] * x[j] * x[j];
  return 1 - objective / chi0;
}

// The fit from the harmonic sums, as the search makes it.
double fitted_power(const std::vector<Band>& bands, const HarmonicTerms& terms, double f) {
  double total_w = 0;
  for (const Band& b : bands)
    for (double w : b.w) total_w += w;
  std::vector<FitBand> fit_bands;
  std::vector<HarmonicSums> sums(bands.size());
  std::vector<const double*> records;
  std::vector<std::vector<double>> ws(bands.size()), wys(bands.size());
  for (std::size_t bi = 0; bi < bands.size(); ++bi) {
    const Band& b = bands[bi];
    double sw = 0, swy = 0;
    for (std::size_t i = 0; i < b.t.size(); ++i) sw += b.w[i], swy += b.w[i] * b.y[i];
    double yy = 0;
    for (std::size_t i = 0; i < b.t.size(); ++i) {
      const double w = b.w[i] / total_w, y = b.y[i] - swy / sw;
      ws[bi].push_back(w);
      wys[bi].push_back(w * y);
      yy += w * y * y;
    }
    fit_bands.push_back({sw / total_w, yy});
    harmonic_sums({b.t, ws[bi], wys[bi]}, terms.harmonics(), f, 0, 1, sums[bi]);
    records.push_back(sums[bi].at(0));
  }
  HarmonicFit fit(terms, fit_bands, terms.harmonics());
  return fit.power(records);
}

struct ModelCase {
  const char* name;
  HarmonicTerms terms;
  std::size_t bands;
};

TEST(HarmonicModel, AgreesWithDirectLeastSquares) {
  const std::vector<ModelCase> cases = {
      {"one sinusoid", {0, 1, 0, 0}, 1},
      {"three harmonics, penalised", {0, 3, 0.3, 0}, 1},
      {"sinusoid per band", {0, 1, 0, 0}, 3},
      {"shared shape only", {3, 0, 0.1, 0}, 2},
      {"shared shape and own terms", {4, 1, 0.1, 1}, 3},
      {"shared shape, two own terms, free", {2, 2, 0, 0.5}, 2},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Band> bands;
    for (std::size_t b = 0; b < c.bands; ++b)
      bands.push_back(survey_band(static_cast<unsigned>(7 + b), 30 + 5 * b, 0.57,
                                  1 - 0.2 * static_cast<double>(b), sawtooth, 0.03));
    for (double f : {0.9, 1.7543, 3.2})
      EXPECT_NEAR(fitted_power(bands, c.terms, f), direct_power(bands, c.terms, f), 1e-9)
          << "at " << f;
  }
}

TEST(HarmonicModel, SumsFollowTheirDefinitionAlongTheGrid) {
  const Band b = survey_band(3, 23, 0.4, 1, sawtooth, 0.05);
  HarmonicSums sums;
  const double f0 = 1.3, step = 1e-4;
  const std::size_t count = 9000;  // across a reseeding
  harmonic_sums({b.t, b.w, b.y}, 3, f0, step, count, sums);
  for (std::size_t k : {std::size_t{0}, std::size_t{4095}, std::size_t{4096}, count - 1}) {
    const double f = f0 + step * static_cast<double>(k);
    const double* rec = sums.at(k);
    for (int m = 1; m <= 6; ++m) {
      double c = 0, s = 0, yc = 0, ys = 0;
      for (std::size_t i = 0; i < b.t.size(); ++i) {
        const double x = two_pi * f * b.t[i] * static_cast<double>(m);
        c += b.w[i] * std::cos(x), s += b.w[i] * std::sin(x);
        yc += b.y[i] * std::cos(x), ys += b.y[i] * std::sin(x);
      }
      const double scale = 1e-9 * 23 * 400;  // weights up to 1 / 0.025^2
      EXPECT_NEAR(rec[m - 1], c, scale) << k << " " << m;
      EXPECT_NEAR(rec[6 + m - 1], s, scale) << k << " " << m;
      if (m <= 3) {
        EXPECT_NEAR(rec[12 + m - 1], yc, 1e-8) << k << " " << m;
        EXPECT_NEAR(rec[15 + m - 1], ys, 1e-8) << k << " " << m;
      }
    }
  }
}

// A saw-tooth seen at one hour of the night: its daily alias is nearly as
// high for a sinusoid; the default model ranks the true period first and
// still lists the alias below it.
TEST(HarmonicModel, SawtoothBeatsItsDailyAlias) {
  const double period = 0.5731;
  std::vector<Band> bands = {survey_band(11, 55, period, 1.0, sawtooth, 0.02),
                             survey_band(12, 55, period, 0.7, sawtooth, 0.02)};
  std::vector<BandSeries> series;
  std::vector<std::vector<double>> errs;
  for (const Band& b : bands) {
    std::vector<double> e;
    for (double w : b.w) e.push_back(1 / std::sqrt(w));
    errs.push_back(e);
  }
  for (std::size_t i = 0; i < bands.size(); ++i)
    series.push_back({i ? "r" : "g", bands[i].t, bands[i].y, errs[i]});
  PeriodSearchOptions options;
  options.grid.min_period = 0.2;
  options.grid.max_period = 1.2;
  options.top = 10;
  for (std::size_t n : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE(n == 1 ? "one band" : "two bands");
    const PeriodSearch r = search_periods(std::span(series).first(n), options);
    ASSERT_FALSE(r.peaks.empty());
    EXPECT_NEAR(r.peaks[0].period, period, 1e-4 * period);
    EXPECT_LT(r.peaks[0].false_alarm, 1e-6);
    EXPECT_GT(r.peaks[0].uncertainty, 0);
    EXPECT_LT(r.peaks[0].uncertainty, 1e-4 * period);
    const double alias = 1 / period + 1;
    const auto found = std::find_if(r.peaks.begin() + 1, r.peaks.end(), [&](const Peak& p) {
      return std::abs(p.frequency - alias) < 1e-3;
    });
    ASSERT_NE(found, r.peaks.end());
    EXPECT_LT(found->power, r.peaks[0].power);
  }
}

// Wild points with small errors (a cosmic ray, a blend) among the
// observations: the true period stays first, and the best peak is the same
// however many are printed, since the robust ranking looks at a fixed few.
TEST(HarmonicModel, WildPointsAndTheNumberPrintedLeaveTheBestPeak) {
  const double period = 0.5731;
  std::vector<Band> bands = {survey_band(11, 55, period, 1.0, sawtooth, 0.02),
                             survey_band(12, 55, period, 0.7, sawtooth, 0.02)};
  std::vector<std::vector<double>> errs(bands.size());
  std::vector<BandSeries> series;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    for (double w : bands[b].w) errs[b].push_back(1 / std::sqrt(w));
    for (std::size_t i = 3; i < bands[b].y.size(); i += 11)
      bands[b].y[i] += 0.5, errs[b][i] = 0.004;
    series.push_back({b ? "r" : "g", bands[b].t, bands[b].y, errs[b]});
  }
  PeriodSearchOptions options;
  options.grid.min_period = 0.2;
  options.grid.max_period = 1.2;
  for (std::size_t top : {std::size_t{1}, std::size_t{2}, std::size_t{10}}) {
    SCOPED_TRACE(top);
    options.top = top;
    const PeriodSearch r = search_periods(series, options);
    ASSERT_EQ(r.peaks.size(), top);
    EXPECT_NEAR(r.peaks[0].period, period, 1e-4 * period);
  }
}

// Baluev (2008) for the generalised periodogram: the
// single-frequency tail (1 - z)^((N - 3) / 2) and the up-crossing term
// tau = gamma W (1 - z)^((N - 4) / 2) sqrt(z), gamma = sqrt(2 / N_H)
// Gamma(N_H / 2) / Gamma((N_H - 1) / 2) sqrt(N_H / 2) with N_H = N - 1.
double baluev(double z, double n, double f_max, double sd_t) {
  const double nh = n - 1;
  const double gamma = std::exp(std::lgamma(nh / 2) - std::lgamma((nh - 1) / 2));
  const double w = f_max * std::sqrt(4 * std::numbers::pi) * sd_t;
  const double tau = gamma * w * std::pow(1 - z, (n - 4) / 2) * std::sqrt(z);
  const double single = std::pow(1 - z, (n - 3) / 2);
  return 1 - (1 - single) * std::exp(-tau);
}

TEST(HarmonicModel, FalseAlarmFollowsBaluevAndTheBetaTail) {
  struct Row {
    double z, n, f_max, sd_t;
  };
  for (const Row& r :
       {Row{0.3, 40, 5, 100}, Row{0.6, 40, 5, 1000}, Row{0.2, 200, 20, 30}, Row{0.05, 12, 1, 3}}) {
    SCOPED_TRACE(r.z);
    const double expected = baluev(r.z, r.n, r.f_max, r.sd_t);
    EXPECT_NEAR(false_alarm(r.z, static_cast<std::size_t>(r.n), 1, 2, r.f_max, r.sd_t, 1), expected,
                1e-9 * std::max(expected, 1e-300) + 1e-15);
  }
  // With no search width left, four free parameters: the beta(2, a / 2) tail,
  // integrated numerically.
  const double n = 30, z = 0.25, a = n - 1 - 4;
  double tail = 0;
  const int steps = 200000;
  const double norm = std::exp(std::lgamma(2 + a / 2) - std::lgamma(2) - std::lgamma(a / 2));
  for (int i = 0; i < steps; ++i) {
    const double x = z + (1 - z) * (i + 0.5) / steps;
    tail += norm * x * std::pow(1 - x, a / 2 - 1) * (1 - z) / steps;
  }
  EXPECT_NEAR(false_alarm(z, 30, 1, 4, 0, 1, 1), tail, 1e-7);
  EXPECT_EQ(false_alarm(0, 30, 1, 4, 5, 100, 1), 1);
}

}  // namespace
}  // namespace tessivar
