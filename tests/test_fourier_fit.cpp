// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/fourier_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/fourier/least_squares.h"
#include "analysis/run_error.h"

namespace tessivar {
namespace {

// Builds light curves from known sine series, fits them with fit_fourier and compares the result
// with the numbers put in, with a scan of the fitted model or with a separate least-squares solve.
// sine_series supplies the synthetic data and wrapped_gap compares phases around the circle. The
// later tests let the fit choose its number of harmonics, refine the period, and refuse bad input
// with an exact message. Seeds are fixed, so the tolerances are judged on the same draws at each
// run with a given standard library.
constexpr double two_pi = 2 * std::numbers::pi;

// The three columns run parallel by index, except that err may be empty, which asks for an
// unweighted fit.
struct Curve {
  std::vector<double> time, mag, err;
};

// A0 + sum A_k sin(2 pi k (t - epoch) / P + phi_k) at irregular times, plus Gaussian noise.
Curve sine_series(double period, double epoch, double a0, const std::vector<double>& amplitudes,
                  const std::vector<double>& phases, std::size_t n, double t_start, double span,
                  double noise, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> when(0, span);
  std::normal_distribution<double> scatter(0, 1);
  Curve c;
  for (std::size_t i = 0; i < n; ++i) {
    // Times stay in the order drawn, not sorted. Near JD 2459000.5 neighbouring doubles lie about
    // 4.7e-10 days apart, but the model below is evaluated at this already rounded t, so the
    // rounding is no mismatch between data and fit.
    const double t = t_start + when(rng);
    double m = a0;
    for (std::size_t k = 0; k < amplitudes.size(); ++k)
      m += amplitudes[k] *
           std::sin(two_pi * static_cast<double>(k + 1) * (t - epoch) / period + phases[k]);
    c.time.push_back(t);
    // The scatter is drawn even when noise is 0, so a seed gives the same times whatever the
    // noise.
    c.mag.push_back(m + noise * scatter(rng));
    // The fit refuses an error of 0, so a noiseless curve gets 0.01 throughout, which weights the
    // points equally.
    c.err.push_back(noise > 0 ? noise : 0.01);
  }
  return c;
}

// The shorter way round the circle between two phases, from 0 to pi. For 0.1 and 6.2 the plain
// difference is 6.1, and the gap is 2 pi - 6.1, about 0.18.
double wrapped_gap(double a, double b) {
  const double d = std::fmod(std::abs(a - b), two_pi);
  return std::min(d, two_pi - d);
}

// A noiseless series comes back exactly in the sine convention, whatever the
// size of the times and with or without weights.
TEST(FourierFit, RecoversASineSeriesExactly) {
  struct Case {
    const char* name;
    double t_start;
    bool weighted;
  };
  const Case cases[] = {{"times near zero", 0.0, false},
                        {"MJD times, weighted", 51000.0, true},
                        {"JD times", 2459000.5, false}};
  const std::vector<double> amplitudes{0.40, 0.19, 0.13, 0.06};
  const std::vector<double> phases{0.3, 5.1, 2.2, 4.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The epoch moves with the start of the times, so the same phases are expected in each case.
    const double period = 0.5672, epoch = c.t_start + 0.123;
    const Curve curve =
        sine_series(period, epoch, 15.2, amplitudes, phases, 300, c.t_start, 80, 0, 1);
    FourierFitOptions options;
    options.period = period;
    options.epoch = epoch;
    options.nterms = 4;
    const FourierFit fit =
        fit_fourier(curve.time, curve.mag, c.weighted ? curve.err : std::vector<double>{}, options);
    EXPECT_EQ(fit.weighted, c.weighted);
    EXPECT_NEAR(fit.mean.value, 15.2, 1e-9);
    // Fatal on a mismatch, since the loop below indexes four harmonics.
    ASSERT_EQ(fit.harmonics.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(fit.harmonics[k].amplitude, amplitudes[k], 1e-9);
      EXPECT_NEAR(wrapped_gap(fit.harmonics[k].phase, phases[k]), 0, 1e-8);
    }
    EXPECT_NEAR(fit.r21.value, 0.19 / 0.40, 1e-9);
    EXPECT_NEAR(fit.r31.value, 0.13 / 0.40, 1e-9);
    // phi21 is phi_2 - 2 phi_1, here 4.5, and phi31 is phi_3 - 3 phi_1, here 1.3. Moving the epoch
    // shifts phi_k in proportion to k, so these differences stay put.
    EXPECT_NEAR(wrapped_gap(fit.phi21.value, 5.1 - 2 * 0.3), 0, 1e-8);
    EXPECT_NEAR(wrapped_gap(fit.phi31.value, 2.2 - 3 * 0.3), 0, 1e-8);
    // wrapped_gap accepts a value off by whole turns, so the range from 0 up to 2 pi needs its own
    // check.
    EXPECT_GE(fit.phi21.value, 0);
    EXPECT_LT(fit.phi21.value, two_pi);
    EXPECT_NEAR(fit.rms, 0, 1e-9);
  }
}

// Peak-to-peak and the epochs of maximum and minimum light against a brute
// scan of the model; maximum light is the least magnitude.
TEST(FourierFit, ExtremaMatchAScanOfTheModel) {
  const double period = 0.61;
  const Curve curve =
      sine_series(period, 0, 12, {0.3, 0.15, 0.08}, {1.0, 4.0, 2.5}, 200, 100, 30, 0, 2);
  FourierFitOptions options;
  options.period = period;
  options.nterms = 3;
  const FourierFit fit = fit_fourier(curve.time, curve.mag, {}, options);
  double least = 1e9, most = -1e9;
  // One period in 200000 steps. The nearest grid point is at most 1.6e-5 radians from an extremum,
  // and the curvature is at most 0.3 + 4 * 0.15 + 9 * 0.08 = 1.62, so the scan misses by about
  // 2e-10 at most, inside the 1e-9 allowed.
  for (int i = 0; i < 200000; ++i) {
    const double v = fourier_value(fit, fit.epoch + period * i / 200000.0);
    least = std::min(least, v);
    most = std::max(most, v);
  }
  EXPECT_NEAR(fit.peak_to_peak, most - least, 1e-9);
  // At least as extreme as the scan found, and by no more than its grid allows.
  EXPECT_LE(fourier_value(fit, fit.epoch_max.value), least + 1e-13);
  EXPECT_GE(fourier_value(fit, fit.epoch_min.value), most - 1e-13);
  EXPECT_NEAR(fourier_value(fit, fit.epoch_max.value), least, 1e-9);
  EXPECT_NEAR(fourier_value(fit, fit.epoch_min.value), most, 1e-9);
  // Nearest the observations' mean time.
  double mean_time = 0;
  for (double t : curve.time) mean_time += t;
  mean_time /= static_cast<double>(curve.time.size());
  // An extremum recurs every period, so the one nearest the mean time is never more than half a
  // period away.
  EXPECT_LE(std::abs(fit.epoch_max.value - mean_time), period / 2);
  EXPECT_LE(std::abs(fit.epoch_min.value - mean_time), period / 2);
}

// The criterion picks the harmonics the data hold, not more: three here.
TEST(FourierFit, InformationCriterionChoosesTheHarmonicsPresent) {
  const Curve curve =
      sine_series(0.7, 0, 14, {0.3, 0.12, 0.06}, {0.5, 1.5, 2.5}, 400, 0, 60, 0.01, 3);
  FourierFitOptions options;
  options.period = 0.7;
  const FourierFit fit = fit_fourier(curve.time, curve.mag, curve.err, options);
  EXPECT_TRUE(fit.nterms_chosen);
  EXPECT_EQ(fit.nterms, 3u);
  // One entry for each K tried, from 1 to 10, with K at index K - 1.
  EXPECT_EQ(fit.bic.size(), 10u);
  // Montgomery & O'Donoghue: sqrt(2/N) sigma for every amplitude.
  EXPECT_NEAR(fit.harmonics[0].amplitude_err, std::sqrt(2.0 / 400) * fit.sigma, 1e-15);
  EXPECT_NEAR(fit.harmonics[0].amplitude, 0.3, 4 * fit.harmonics[0].amplitude_err);
}

// The criterion's chi-squares for every K come from one decomposition of the
// largest design: each agrees with the K's own solve, the same K is chosen,
// and its coefficients and residuals are those of that solve to the bit.
TEST(FourierFit, CriterionOfEveryKAgreesWithItsOwnSolve) {
  struct Case {
    const char* name;
    Curve curve;
    bool weighted;
  };
  Curve uneven = sine_series(0.56, 2457000.3, 12, {0.4, 0.19, 0.13, 0.085, 0.05},
                             {0, 5.3, 4.3, 3.3, 2.3}, 300, 2457000, 90, 0.02, 4);
  // The magnitudes are already drawn, so only the weights change: the errors cycle through 1.0 to
  // 1.6 times 0.02.
  for (std::size_t i = 0; i < uneven.err.size(); ++i)
    uneven.err[i] *= 1 + 0.1 * static_cast<double>(i % 7);
  const Case cases[] = {
      {"three harmonics, equal weights",
       sine_series(0.7, 0, 14, {0.3, 0.12, 0.06}, {0.5, 1.5, 2.5}, 400, 0, 60, 0.01, 3), false},
      {"five harmonics, JD times, uneven errors", uneven, true},
      {"two harmonics, few points",
       sine_series(1.3, 0, 10, {0.2, 0.05}, {1, 2}, 30, 0, 20, 0.005, 5), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> err = c.weighted ? c.curve.err : std::vector<double>{};
    std::vector<double> weight;
    for (double e : err) weight.push_back(1 / (e * e));
    FourierFitOptions options;
    // Case holds no period, so it is told from the number of points: 400, 300 or otherwise. A case
    // added with another period needs a branch here.
    options.period = c.curve.time.size() == 400 ? 0.7 : c.curve.time.size() == 300 ? 0.56 : 1.3;
    // Set explicitly so that fit_fourier and fourier_design count phase from the same zero;
    // coefficients could not match otherwise.
    options.epoch = c.curve.time.front();
    const FourierFit fit = fit_fourier(c.curve.time, c.curve.mag, err, options);
    const double n = static_cast<double>(c.curve.time.size());
    double best = std::numeric_limits<double>::infinity();
    std::size_t chosen = 0;
    LinearSolution chosen_solution;
    ASSERT_FALSE(fit.bic.empty());
    for (std::size_t k = 1; k <= fit.bic.size(); ++k) {
      SCOPED_TRACE(k);
      const LinearSolution s =
          solve_linear(fourier_design(c.curve.time, options.period, *options.epoch, k), 2 * k + 1,
                       c.curve.mag, weight);
      // Each harmonic adds two coefficients and so costs 2 ln n. With n = 400 that is about 12,
      // which a further harmonic repays only by lowering chi2 by about 3 percent.
      const double bic = n * std::log(s.chi2 / n) + static_cast<double>(2 * k + 1) * std::log(n);
      EXPECT_NEAR(fit.bic[k - 1], bic, 1e-9 * std::abs(bic));
      // The strict comparison keeps the smaller K on a tie.
      if (bic < best) best = bic, chosen = k, chosen_solution = s;
    }
    EXPECT_EQ(fit.nterms, chosen);
    EXPECT_EQ(fit.coefficients, chosen_solution.coefficients);
    EXPECT_EQ(fit.residuals, fourier_residuals(fit, c.curve.time, c.curve.mag));
  }
}

// Refining finds the period from a start a little off, within a few of its errors.
TEST(FourierFit, RefineFindsThePeriod) {
  const double period = 0.5432109;
  const Curve curve = sine_series(period, 0, 13, {0.35, 0.15}, {0.1, 3.0}, 500, 0, 300, 0.02, 4);
  FourierFitOptions options;
  // About 1.1e-5 days too long. Over 300 days, some 552 cycles, the phase drifts by only 0.011 of
  // a cycle, so the start lies close to the right solution.
  options.period = period * (1 + 2e-5);
  options.nterms = 2;
  options.refine = true;
  const FourierFit fit = fit_fourier(curve.time, curve.mag, {}, options);
  EXPECT_TRUE(fit.refined);
  EXPECT_GT(fit.period_err, 0);
  EXPECT_LT(fit.period_err, 1e-5);
  EXPECT_NEAR(fit.period, period, 4 * fit.period_err);
}

// Bad input: the error's kind and its text.
TEST(FourierFit, RefusesWhatItCannotFit) {
  struct Case {
    const char* name;
    Curve curve;
    // Zero leaves K to the criterion.
    std::size_t nterms;
    double period;
    const char* message;
  };
  // Five points pass the count check for K = 1, which takes 2K + 2 = 4, so the cases built on this
  // curve with one harmonic reach the later checks. K = 2 takes 6 and is refused.
  const Curve five{{0, 1, 2, 3, 4}, {1, 2, 1, 2, 1}, {}};
  Curve bad_error = five;
  // Index 2 is reported as observation 3, since the message counts from 1.
  bad_error.err = {0.1, 0.1, 0, 0.1, 0.1};
  Curve same_time{{1, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 1, 2, 1, 2, 1, 2}, {}};
  Curve huge_mag = five;
  huge_mag.mag[1] = 1e308;
  Curve twelve_phases;
  for (int i = 0; i < 120; ++i) {
    // At a period of 1 the quotient is the cycle and the remainder the phase, giving ten cycles
    // over the same twelve phases.
    twelve_phases.time.push_back(static_cast<double>(i / 12) + static_cast<double>(i % 12) / 12);
    // The i % 5 term does not repeat with the twelve phases, so points at one phase differ and no
    // K fits them exactly.
    twelve_phases.mag.push_back(10 + 0.3 * std::sin(two_pi * (i % 12) / 12.0) + 0.01 * (i % 5));
  }
  Curve tiny_error = five;
  // Above 0, so it passes the check on errors, but its square, 1e-400, underflows to 0 and the
  // weight 1 / error^2 is no longer finite.
  tiny_error.err = {0.1, 1e-200, 0.1, 0.1, 0.1};
  const char* const overflow =
      "the least-squares sums overflow: magnitudes or errors this large or small cannot be fitted";
  // In the last case 2K + 2 is 2^65, which wraps to 0 in 64 bits; a count check using that product
  // would let five points through. The message therefore gives the formula instead of a number.
  const Case cases[] = {
      {"too few for K", five, 2, 0.7, "5 observations cannot fit 2 harmonics: it takes at least 6"},
      {"error of zero", bad_error, 1, 0.7,
       "observation 3 has an error that is not a number above 0"},
      {"period of zero", five, 1, 0, "the period must be a number of days above 0"},
      {"one time only", same_time, 1, 0.7,
       "the observations do not determine the fit: too few distinct times, or phases at this "
       "period, for 3 coefficients"},
      {"distinct times on one phase of a tiny period", five, 1, 1e-300,
       "the observations do not determine the fit: too few distinct times, or phases at this "
       "period, for 3 coefficients"},
      {"a magnitude near the largest double, K chosen", huge_mag, 0, 0.7, overflow},
      {"an error whose square underflows", tiny_error, 1, 0.7, overflow},
      // The sixth harmonic's sine is zero at every phase but still solved; the
      // seventh repeats the fifth.
      {"twelve phases, too few for the criterion's seventh harmonic", twelve_phases, 0, 1,
       "the observations do not determine the fit: too few distinct times, or phases at this "
       "period, for 15 coefficients"},
      {"K whose 2K + 2 wraps round", five, std::numeric_limits<std::size_t>::max(), 0.7,
       "5 observations cannot fit 18446744073709551615 harmonics: it takes at least 2K + 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FourierFitOptions options;
    options.period = c.period;
    options.nterms = c.nterms;
    try {
      fit_fourier(c.curve.time, c.curve.mag, c.curve.err, options);
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), ErrorNumber::period);
      // Compares the whole text, so rewording a message in the fit means changing it here too.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace tessivar
