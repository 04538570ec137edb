// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/prewhitening.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/fourier/amplitude_spectrum.h"
#include "analysis/fourier/turn_trig.h"

namespace tessivar {
namespace {

// Builds synthetic light curves from known sine terms plus Gaussian scatter and checks what the
// Fourier code recovers from them. multi_sine makes the series from a seed; one test compares the
// amplitude spectrum with a direct weighted sum, and the rest run the prewhitening on real modes,
// on noise alone and with a progress callback that stops it. The tests share no state, so they can
// run in any order.
constexpr double two_pi = 2 * std::numbers::pi;

struct Term {
  double frequency, amplitude, phase;
};

struct Series {
  std::vector<double> time, mag;
};

// The term phases are counted from 2450000, not from the first observation, and the times stay in
// draw order, unsorted. The noise must be above 0, as std::normal_distribution requires. The
// standard fixes the mt19937 sequence but not the distributions, so another standard library may
// give a different series for the same seed.
Series multi_sine(const std::vector<Term>& terms, std::size_t n, double span, double noise,
                  unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> when(0, span);
  std::normal_distribution<double> scatter(0, noise);
  Series s;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = 2450000 + when(rng);
    double m = 10;
    for (const Term& term : terms)
      m += term.amplitude * std::sin(two_pi * term.frequency * (t - 2450000) + term.phase);
    s.time.push_back(t);
    s.mag.push_back(m + scatter(rng));
  }
  return s;
}

// The stepped rotations agree with the transform summed directly, on one
// thread and on several.
TEST(AmplitudeSpectrum, MatchesTheDirectSum) {
  const Series s = multi_sine({{3.1, 0.1, 0.2}, {7.7, 0.05, 1}}, 300, 40, 0.01, 1);
  std::vector<double> weight(s.time.size());
  // Weights cycle through 1, 2, 3, so a spectrum that ignored them would not match.
  for (std::size_t i = 0; i < weight.size(); ++i) weight[i] = 1 + static_cast<double>(i % 3);
  const double f_min = 0.5, step = 0.0031;
  const std::size_t count = 3000;
  const AmplitudeSpectrum one = amplitude_spectrum(s.time, s.mag, weight, f_min, step, count, 1);
  const AmplitudeSpectrum four = amplitude_spectrum(s.time, s.mag, weight, f_min, step, count, 4);
  double sum_w = 0, sum_wm = 0;
  for (std::size_t i = 0; i < s.time.size(); ++i)
    sum_w += weight[i], sum_wm += weight[i] * s.mag[i];
  // 31 frequencies are compared, j = 0 to 2910, because the direct sum costs a full pass over the
  // observations for each.
  for (std::size_t j = 0; j < count; j += 97) {
    SCOPED_TRACE(j);
    const double f = f_min + step * static_cast<double>(j);
    double re = 0, im = 0;
    for (std::size_t i = 0; i < s.time.size(); ++i) {
      // Moving the time origin turns the phase of the sum but not its length, so the amplitudes
      // can be compared whatever origin the spectrum uses.
      const double a = two_pi * f * (s.time[i] - s.time[0]);
      re += weight[i] * (s.mag[i] - sum_wm / sum_w) * std::cos(a);
      im += weight[i] * (s.mag[i] - sum_wm / sum_w) * std::sin(a);
    }
    // The direct sum loses digits to 2 pi f t at these times; the stepped one does not.
    EXPECT_NEAR(one.amplitude[j], 2 * std::hypot(re, im) / sum_w, 1e-9);
    // Exact equality: the thread count must not change a single bit.
    EXPECT_EQ(one.amplitude[j], four.amplitude[j]);
  }
}

// A spectrum too large for the direct sums comes from the transform within
// its stated error, and the exact amplitudes of a few indices are those of
// the whole grid bit for bit (the peaks prewhitening takes from it).
TEST(AmplitudeSpectrum, FastSpectrumWithinItsErrorAndExactWhereAsked) {
  const Series s = multi_sine({{3.1, 0.1, 0.2}, {7.7, 0.05, 1}}, 2000, 400, 0.01, 2);
  std::vector<double> weight(s.time.size());
  for (std::size_t i = 0; i < weight.size(); ++i) weight[i] = 1 + static_cast<double>(i % 3);
  const double f_min = 0.01, step = 0.00025;
  const std::size_t count = 60000;  // 1.2e8 terms: the transform's side
  ASSERT_GT(static_cast<double>(count) * 2000, fast_spectrum_terms);
  const AmplitudeSpectrum exact = amplitude_spectrum(s.time, s.mag, weight, f_min, step, count, 1);
  const ApproximateSpectrum fast =
      fast_amplitude_spectrum(s.time, s.mag, weight, f_min, step, count, 1);
  ASSERT_GT(fast.error, 0);
  EXPECT_LT(fast.error, 1e-7);
  double worst = 0;
  for (std::size_t j = 0; j < count; ++j)
    worst = std::max(worst, std::abs(fast.spectrum.amplitude[j] - exact.amplitude[j]));
  EXPECT_LE(worst, fast.error);
  struct Range {
    std::size_t first, last;
  };
  for (const Range& r : {Range{0, 0}, Range{255, 257}, Range{12344, 12346}, Range{59990, 59999}}) {
    SCOPED_TRACE(r.first);
    const std::vector<double> some =
        exact_amplitudes(s.time, s.mag, weight, f_min, step, r.first, r.last);
    ASSERT_EQ(some.size(), r.last - r.first + 1);
    for (std::size_t j = r.first; j <= r.last; ++j)
      EXPECT_EQ(some[j - r.first], exact.amplitude[j]);
  }
  // A small spectrum is the direct one.
  EXPECT_EQ(fast_amplitude_spectrum(s.time, s.mag, weight, f_min, step, 100, 1).error, 0);
}

// The large fits' cosines and sines agree with the library's within two
// ulps of one, at the quarter turns, across them and at large turn counts.
TEST(AmplitudeSpectrum, TurnCosinesMatchTheLibrary) {
  const double turns[] = {0,    0.125,      0.25,       0.375,       0.5,          0.625,
                          0.75, 0.875,      1 - 1e-12,  1e-12,       0.2499999999, 0.2500000001,
                          -0.3, -12345.678, 98765.4321, 3.5e4 + 0.75};
  for (double u : turns) {
    SCOPED_TRACE(u);
    double c = 0, s = 0;
    cos_sin_turns(u, c, s);
    const double a = two_pi * (u - std::floor(u));
    EXPECT_NEAR(c, std::cos(a), 5e-16);
    EXPECT_NEAR(s, std::sin(a), 5e-16);
  }
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> any(-1e5, 1e5);
  double worst = 0;
  for (int i = 0; i < 100000; ++i) {
    const double u = any(rng), a = two_pi * (u - std::floor(u));
    double c = 0, s = 0;
    cos_sin_turns(u, c, s);
    worst = std::max({worst, std::abs(c - std::cos(a)), std::abs(s - std::sin(a))});
  }
  EXPECT_LT(worst, 1e-15);
}

// A series large enough for the transform, the normal equations and the
// turn cosines finds its modes within their errors.
TEST(Prewhitening, LargeSeriesFindsItsModesWithinTheirErrors) {
  const std::vector<Term> terms{{11.2345, 0.03, 0.3}, {14.5678, 0.012, 2}, {9.8761, 0.005, 4}};
  const Series s = multi_sine(terms, 30000, 300, 0.003, 6);
  PrewhitenOptions options;
  options.max_frequencies = 3;
  options.threads = 1;
  const Prewhitening r = prewhiten(s.time, s.mag, {}, options);
  ASSERT_EQ(r.frequencies.size(), 3u);
  for (std::size_t k = 0; k < terms.size(); ++k) {
    SCOPED_TRACE(k);
    const PrewhitenFrequency& f = r.frequencies[k];
    EXPECT_NEAR(f.frequency, terms[k].frequency, 4 * f.frequency_err);
    EXPECT_NEAR(f.amplitude, terms[k].amplitude, 4 * f.amplitude_err);
    // The phase at t0 of the injected term.
    const double phase = two_pi * terms[k].frequency * (r.epoch - 2450000) + terms[k].phase;
    const double gap = std::remainder(f.phase - phase, two_pi);
    EXPECT_LT(std::abs(gap), 4 * f.phase_err);
  }
}

// Three modes and their sum are found, the sum named, and nothing more.
TEST(Prewhitening, FindsModesAndNamesTheCombination) {
  // Ordered by falling amplitude, since result k is compared with term k below.
  const std::vector<Term> terms{
      {5.123, 0.050, 0.4}, {7.456, 0.030, 2.0}, {3.789, 0.012, 4.1}, {5.123 + 7.456, 0.008, 1.0}};
  const Series s = multi_sine(terms, 1500, 30, 0.005, 2);
  PrewhitenOptions options;
  // A period of 0.05 is a frequency of 20, above the sum term at 12.579.
  options.min_period = 0.05;
  const Prewhitening result = prewhiten(s.time, s.mag, {}, options);
  ASSERT_EQ(result.frequencies.size(), 4u);
  // For a baseline near 30 this is about 0.033, so a frequency may be off by about 0.0033.
  const double resolution = 1 / result.baseline;
  const std::size_t order[] = {0, 1, 2, 3};
  for (std::size_t k : order) {
    SCOPED_TRACE(k);
    const PrewhitenFrequency& f = result.frequencies[k];
    EXPECT_NEAR(f.frequency, terms[k].frequency, 0.1 * resolution);
    EXPECT_NEAR(f.amplitude, terms[k].amplitude, 3 * f.amplitude_err);
    EXPECT_GE(f.snr, 4);
  }
  EXPECT_EQ(result.frequencies[3].combination, "f1+f2");
  EXPECT_EQ(result.frequencies[0].combination, "");
  EXPECT_GT(result.rejected.frequency, 0);
  EXPECT_LT(result.rejected.snr, 4);
  // The residuals are the observations less the model.
  for (std::size_t i = 0; i < s.time.size(); i += 101)
    EXPECT_NEAR(result.residuals[i], s.mag[i] - prewhitening_value(result, s.time[i]), 1e-12);
}

// Noise alone: no frequency passes the S/N limit.
TEST(Prewhitening, FindsNothingInNoise) {
  const Series s = multi_sine({}, 800, 20, 0.01, 3);
  const Prewhitening result = prewhiten(s.time, s.mag, {}, PrewhitenOptions{});
  EXPECT_TRUE(result.frequencies.empty());
  EXPECT_LT(result.rejected.snr, 4);
}

TEST(Prewhitening, ProgressCancels) {
  const Series s = multi_sine({{5.1, 0.05, 0}}, 300, 20, 0.005, 4);
  PrewhitenOptions options;
  std::size_t calls = 0;
  // The first call returns true and the second false, which cancels the run. The result then holds
  // no frequency, although the sine is ten times the scatter.
  options.progress = [&](std::size_t, std::size_t) { return ++calls < 2; };
  const Prewhitening result = prewhiten(s.time, s.mag, {}, options);
  EXPECT_TRUE(result.cancelled);
  EXPECT_TRUE(result.frequencies.empty());
}

}  // namespace
}  // namespace tessivar
