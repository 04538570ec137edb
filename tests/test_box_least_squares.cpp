// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/period/periodogram.h"
#include "analysis/period/series_period.h"
#include "analysis/run_error.h"

namespace tessivar {
namespace {

// A transit of 0.005 mag, 0.12 d long, every 2.7183 d from 0.9, in uniform
// noise of 0.001 mag (a fixed sequence, so that another program can make
// the same series) at 1500 times over 27 days.
struct Transit {
  double period = 2.7183, epoch = 0.9, duration = 0.12, depth = 0.005;
  bool odd_only = false;  // every other transit left out: an eclipsing binary's look
  std::vector<double> t, mag;

  Transit() = default;
  explicit Transit(bool odd) : odd_only(odd) { make(); }
  void make() {
    for (int i = 0; i < 1500; ++i) {
      const double time = i * 0.018;
      double whole = 0;
      const double noise = 0.001 *
                           (std::modf(std::abs(std::sin(i * 12.9898)) * 43758.5453, &whole) - 0.5) *
                           3.4641016151377544;
      const double cycles = (time - epoch) / period + 100.5;
      const double phase = cycles - std::floor(cycles) - 0.5;
      const bool odd = static_cast<long>(std::floor(cycles)) % 2 == 1;
      const bool in = std::abs(phase * period) < duration / 2 && (!odd_only || odd);
      t.push_back(time);
      mag.push_back(12 + noise + (in ? depth : 0.0));
    }
  }
};

PeriodSearch search(const Transit& transit) {
  PeriodSearchOptions options;
  options.method = PeriodMethod::bls;
  options.durations = {0.05, 0.08, 0.12, 0.16};
  options.grid.min_period = 0.5;
  options.grid.max_period = 10;
  options.top = 3;
  const std::vector<BandSeries> bands = {{"", transit.t, transit.mag, {}}};
  return search_periods(bands, options);
}

TEST(BoxLeastSquares, FindsTheBoxAstropyFindsOnTheSameGrid) {
  Transit transit;
  transit.make();
  const PeriodSearch found = search(transit);
  // astropy.timeseries.BoxLeastSquares (likelihood) on the same series (the
  // magnitudes negated: it looks for dips), durations and 27666-frequency
  // grid: best period 2.7190312702738746 d, duration 0.12, depth
  // 0.0049972337039984795, transit time 0.895 (on its grid of 0.012 d).
  EXPECT_EQ(found.grid.count, 27666u);
  ASSERT_FALSE(found.peaks.empty());
  const Peak& best = found.peaks.front();
  ASSERT_TRUE(best.box);
  // The same box: a box's power is flat over a frequency span of about
  // duration * frequency / baseline (0.0016 here), refined within it.
  EXPECT_NEAR(best.frequency, 1 / 2.7190312702738746, 0.0016);
  EXPECT_NEAR(best.period, transit.period, 0.002);
  EXPECT_EQ(best.box->duration, 0.12);
  EXPECT_NEAR(best.box->depth, 0.0049972337039984795, 1e-12);
  EXPECT_NEAR(best.box->mid_transit, 0.895, 0.012);
  EXPECT_GT(best.box->depth_snr, 30);
  EXPECT_LT(best.box->odd_even_sigma, 3);
  // Half the period puts every other box on nothing: no longer one peak
  // among the best.
  for (std::size_t i = 1; i < found.peaks.size(); ++i)
    EXPECT_GT(std::abs(found.peaks[i].frequency - best.frequency), 0.0016);
}

TEST(BoxLeastSquares, TellsOddFromEvenEclipses) {
  // Eclipses only at odd epochs: searched at half their period, the odd and
  // even boxes differ by the whole depth.
  Transit binary(true);
  PeriodSearchOptions options;
  options.method = PeriodMethod::bls;
  options.durations = {0.12};
  options.grid.min_period = 2;
  options.grid.max_period = 3;
  const std::vector<BandSeries> bands = {{"", binary.t, binary.mag, {}}};
  const PeriodSearch found = search_periods(bands, options);
  ASSERT_FALSE(found.peaks.empty());
  const Peak& best = found.peaks.front();
  ASSERT_TRUE(best.box);
  EXPECT_NEAR(best.period, binary.period, 0.01);
  EXPECT_NEAR(std::abs(best.box->odd_even), binary.depth, 0.001);
  EXPECT_GT(best.box->odd_even_sigma, 10);
}

// Asked about a period, the box there: the search's best box at its peak.
TEST(BoxLeastSquares, GivesTheBoxAtAGivenPeriod) {
  Transit transit;
  transit.make();
  const Peak best = search(transit).peaks.front();
  PeriodSearchOptions options;
  options.method = PeriodMethod::bls;
  options.durations = {0.05, 0.08, 0.12, 0.16};
  options.at_period = best.period;
  const std::vector<BandSeries> bands = {{"", transit.t, transit.mag, {}}};
  const PeriodSearch given = search_periods(bands, options);
  ASSERT_FALSE(given.peaks.empty());
  ASSERT_TRUE(given.peaks.front().box);
  const TransitBox& box = *given.peaks.front().box;
  EXPECT_EQ(box.duration, best.box->duration);
  EXPECT_NEAR(box.depth, best.box->depth, 1e-9);
  EXPECT_NEAR(box.mid_transit, best.box->mid_transit, 1e-6);
  for (const Peak& alias : given.peaks) EXPECT_TRUE(alias.box);
}

TEST(BoxLeastSquares, RefusesADurationThatIsNoTime) {
  Transit transit;
  transit.make();
  PeriodSearchOptions options;
  options.method = PeriodMethod::bls;
  const std::vector<BandSeries> bands = {{"", transit.t, transit.mag, {}}};
  for (const double bad : {0.0, -0.1, std::nan("")}) {
    options.durations = {0.1, bad};
    EXPECT_THROW(search_periods(bands, options), RunError) << bad;
  }
}

// The box over a fold: a step at the median of the magnitudes out of it,
// the depth fainter over the duration's share of the cycle about the
// mid-transit's phase, split at phase 0 when it crosses it.
TEST(BoxLeastSquares, BoxCurveOverAFold) {
  struct Case {
    double mid_transit;  // with period 2 and epoch 10: phase (mid - 10) / 2
    double from, to;     // the box's phases; from > to: across phase 0
  };
  const Case cases[] = {
      {11.0, 0.45, 0.55}, {10.04, 0.97, 0.07}, {29.96, 0.93, 0.03}, {13.5, 0.70, 0.80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mid_transit);
    std::vector<double> phase, mag;
    for (int i = 0; i < 200; ++i) {
      const double p = i / 200.0;
      const bool in = c.from < c.to ? p >= c.from && p <= c.to : p >= c.from || p <= c.to;
      phase.push_back(p);
      mag.push_back(in ? 12.3 : 12.0 + (i % 3) * 0.01);  // out of the box: median 12.01
    }
    TransitBox box;
    box.depth = 0.3;
    box.duration = 0.2;
    box.mid_transit = c.mid_transit;
    const auto curve = box_model_curve(phase, mag, 2.0, 10.0, box);
    ASSERT_FALSE(curve.empty());
    EXPECT_EQ(curve.front().first, 0.0);
    EXPECT_EQ(curve.back().first, 1.0);
    double dipped = 0;  // the phase the curve spends at the box's depth
    for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
      const double y = curve[i].second;
      EXPECT_TRUE(std::abs(y - 12.01) < 1e-12 || std::abs(y - 12.31) < 1e-12) << y;
      EXPECT_LE(curve[i].first, curve[i + 1].first);
      if (std::abs(y - 12.31) < 1e-12 && std::abs(curve[i + 1].second - 12.31) < 1e-12)
        dipped += curve[i + 1].first - curve[i].first;
      const double mid = (curve[i].first + curve[i + 1].first) / 2;
      const bool in = c.from < c.to ? mid > c.from && mid < c.to : mid > c.from || mid < c.to;
      if (curve[i + 1].first > curve[i].first) {
        EXPECT_EQ(std::abs(y - 12.31) < 1e-12, in) << curve[i].first;
      }
    }
    EXPECT_NEAR(dipped, 0.1, 1e-12);
  }
  // Nothing to draw: no observation out of the box, or no box.
  TransitBox box;
  box.depth = 0.1;
  box.duration = 0.2;
  box.mid_transit = 10.5;
  const std::vector<double> inside = {0.25, 0.26}, mags = {12.0, 12.1};
  EXPECT_TRUE(box_model_curve(inside, mags, 2.0, 10.0, box).empty());
  box.duration = 0;
  EXPECT_TRUE(
      box_model_curve(std::vector<double>{0.7}, std::vector<double>{12.0}, 2.0, 10.0, box).empty());
}

}  // namespace
}  // namespace tessivar
