// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/fourier/prewhitening.h"

namespace tessivar {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// The error columns against the scatter of the same two modes found again in
// many draws of the noise, the times kept: each reported error must be the
// spread the estimates really have.
TEST(PrewhiteningErrors, ErrorsMatchAMonteCarloRun) {
  const double frequency[] = {2.37, 5.81}, amplitude[] = {0.12, 0.05}, noise_sigma = 0.02;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> day(0, 25);
  std::vector<double> time(160);
  for (double& t : time) t = 2458000 + day(rng);
  std::sort(time.begin(), time.end());
  std::normal_distribution<double> noise(0, noise_sigma);
  PrewhitenOptions options;
  options.min_period = 0.1;
  options.max_frequencies = 2;
  constexpr int draws = 60;
  struct Sums {
    std::vector<double> value;
    double reported = 0;
  };
  Sums f[2], a[2], phi[2];
  for (int draw = 0; draw < draws; ++draw) {
    std::vector<double> mag;
    for (double t : time)
      mag.push_back(10 + amplitude[0] * std::sin(two_pi * frequency[0] * t) +
                    amplitude[1] * std::sin(two_pi * frequency[1] * t + 1) + noise(rng));
    const Prewhitening r = prewhiten(time, mag, {}, options);
    ASSERT_EQ(r.frequencies.size(), 2u);
    for (const PrewhitenFrequency& found : r.frequencies) {
      const std::size_t k = std::abs(found.frequency - frequency[0]) < 0.1 ? 0 : 1;
      ASSERT_NEAR(found.frequency, frequency[k], 0.1);
      f[k].value.push_back(found.frequency), f[k].reported += found.frequency_err / draws;
      a[k].value.push_back(found.amplitude), a[k].reported += found.amplitude_err / draws;
      phi[k].value.push_back(found.phase), phi[k].reported += found.phase_err / draws;
    }
  }
  const auto spread = [](const std::vector<double>& x, bool angle) {
    // Angles about the first draw's, so that none wraps across 2 pi.
    const auto d = [&](double v) {
      return angle ? std::remainder(v - x.front(), two_pi) : v - x.front();
    };
    double mean = 0, sq = 0;
    for (double v : x) mean += d(v) / static_cast<double>(x.size());
    for (double v : x) sq += (d(v) - mean) * (d(v) - mean);
    return std::sqrt(sq / static_cast<double>(x.size() - 1));
  };
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(frequency[k]);
    ASSERT_EQ(f[k].value.size(), static_cast<std::size_t>(draws));
    EXPECT_NEAR(f[k].reported / spread(f[k].value, false), 1, 0.25);
    EXPECT_NEAR(a[k].reported / spread(a[k].value, false), 1, 0.25);
    EXPECT_NEAR(phi[k].reported / spread(phi[k].value, true), 1, 0.25);
  }
}

}  // namespace
}  // namespace tessivar
