// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/fourier/oc.h"

namespace tessivar {
namespace {

// Kwee & van Woerden on noiseless symmetric minima sampled unevenly about
// them (more after than before), each minimum placed between two of the trial
// times that the method searches: the time must come out to a small part of
// the trial step, which only the parabola through the three least sums gives.
TEST(OcKwee, OffGridMinimaToAFractionOfTheTrialStep) {
  const double period = 2.0, epoch = 2455000.0, step = 0.0011, before = 0.05, after = 0.11;
  // Where between two trial times each minimum lies, in trial steps.
  const double fractions[] = {0.3, -0.42, 0.17, -0.25};
  std::vector<double> time, mag, truth;
  double trial_step = 0;
  for (int k = 0; k < 4; ++k) {
    const double anchor = epoch + 10 * k * period;
    std::vector<double> t;
    for (double x = anchor - before; x < anchor + after; x += step) t.push_back(x);
    const double span = t.back() - t.front();
    trial_step = span / 200;  // 101 trial times over the middle half of the samples
    const double lo = t.front() + span / 4;
    const double minimum =
        lo + (std::round((anchor - lo) / trial_step) + fractions[k]) * trial_step;
    truth.push_back(minimum);
    for (double x : t) {
      const double d = (x - minimum) / 0.04;
      time.push_back(x);
      mag.push_back(10 + 0.8 * std::exp(-d * d / 2));
    }
    // Flat light elsewhere in the cycle, so that the template finds the minimum.
    for (double u = 0.07; u < 0.93; u += 0.01)
      time.push_back(anchor + u * period), mag.push_back(10);
  }
  OcOptions options;
  options.period = period;
  options.epoch = epoch;
  options.extremum = Extremum::min;
  options.method = OcMethod::kwee;
  options.nterms = 10;
  options.kwee_half_width = 0.06;  // the flat light stays outside the window
  const OcResult r = observed_minus_calculated(time, mag, {}, options);
  ASSERT_EQ(r.points.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r.points[k].cycle, 10 * static_cast<long>(k));
    EXPECT_NEAR(r.points[k].time, truth[k], 0.05 * trial_step);
    EXPECT_NEAR(r.points[k].oc, truth[k] - (epoch + 10 * static_cast<double>(k) * period),
                0.05 * trial_step);
  }
}

}  // namespace
}  // namespace tessivar
