// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/fourier/fourier_fit.h"

namespace tessivar {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

struct Sinusoid {
  double period, amplitude, noise, start, step;
  int count;
  double max_light;  // a time of least magnitude
};

void make(const Sinusoid& c, unsigned seed, std::vector<double>& time, std::vector<double>& mag) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, c.noise);
  time.clear(), mag.clear();
  for (int i = 0; i < c.count; ++i) {
    const double t = c.start + c.step * i;
    time.push_back(t);
    mag.push_back(12 - c.amplitude * std::cos(two_pi * (t - c.max_light) / c.period) + noise(rng));
  }
}

// Long and short periods, so that an error off by a power of P shows.
const Sinusoid cases[] = {
    {57.3, 0.3, 0.01, 2450000.5, 5.1, 400, 2450013.2},
    {0.0731, 0.2, 0.01, 2450000.5, 0.0093, 400, 2450000.53},
};

// The refined period's error is P^2 sigma_f, with sigma_f a sinusoid's
// frequency error from least squares: sigma / (2 pi A sqrt(N / 2) sd(t)),
// where sd(t) is the spread of the times (Montgomery & O'Donoghue 1999).
TEST(FourierFitErrors, PeriodErrorIsSquareOfPeriodTimesFrequencyError) {
  for (const Sinusoid& c : cases) {
    SCOPED_TRACE(c.period);
    std::vector<double> time, mag;
    make(c, 11, time, mag);
    FourierFitOptions options;
    options.period = c.period * (1 + 1e-5);
    options.nterms = 1;
    options.refine = true;
    const FourierFit fit = fit_fourier(time, mag, {}, options);
    ASSERT_TRUE(fit.refined);
    double mean = 0, spread = 0;
    for (double t : time) mean += t / c.count;
    for (double t : time) spread += (t - mean) * (t - mean) / c.count;
    const double sigma_f =
        c.noise / (two_pi * c.amplitude * std::sqrt(c.count / 2.0) * std::sqrt(spread));
    EXPECT_NEAR(fit.period, c.period, 5 * c.period * c.period * sigma_f);
    EXPECT_NEAR(fit.period_err / (c.period * c.period * sigma_f), 1, 0.1);
  }
}

// The mean's error is sigma / sqrt(N), and each epoch is the time of that
// extremum nearest the observations' mean time, whatever the phases' zero.
TEST(FourierFitErrors, MeanErrorAndEpochsAbsolute) {
  for (const Sinusoid& c : cases) {
    for (const bool far_epoch : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.period << (far_epoch ? " far epoch" : ""));
      std::vector<double> time, mag;
      make(c, 3, time, mag);
      FourierFitOptions options;
      options.period = c.period;
      options.nterms = 1;
      if (far_epoch) options.epoch = c.start - 1000.37 * c.period;
      const FourierFit fit = fit_fourier(time, mag, {}, options);
      EXPECT_NEAR(fit.mean.value, 12, 3 * c.noise / std::sqrt(c.count));
      EXPECT_NEAR(fit.mean.error * std::sqrt(c.count) / c.noise, 1, 0.1);
      const double mean_time = (time.front() + time.back()) / 2;
      const double max_light =
          c.max_light + std::round((mean_time - c.max_light) / c.period) * c.period;
      const double min_light = max_light + (mean_time > max_light ? c.period : -c.period) / 2;
      EXPECT_NEAR(fit.epoch_max.value, max_light, 1e-3 * c.period);
      EXPECT_NEAR(fit.epoch_min.value, min_light, 1e-3 * c.period);
      // The first harmonic's phase error as a time: sigma_A / A * P / (2 pi).
      const double expected_err =
          std::sqrt(2.0 / c.count) * c.noise / c.amplitude * c.period / two_pi;
      EXPECT_NEAR(fit.epoch_max.error / expected_err, 1, 0.1);
    }
  }
}

}  // namespace
}  // namespace tessivar
