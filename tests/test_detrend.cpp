// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/run_error.h"
#include "analysis/series/detrend.h"

namespace tessivar {
namespace {

// Times are in days and the depth in magnitudes. A transit adds the depth, since a fainter star
// has a larger magnitude.
constexpr double period = 2.3, epoch = 0.7, duration = 0.1, depth = 0.005;

bool in_transit(double t) {
  // std::remainder gives the signed distance to the nearest mid-transit, so the half before it
  // counts too: t = 2.98 gives -0.02, which is in transit, where fmod would give 2.28.
  const double phase = std::remainder(t - epoch, period);
  return std::abs(phase) < duration / 2;
}

// Two-minute cadences over two segments of six days a day apart, each with
// its own level, a slow wave and a drift, and 0.5 mmag of noise.
std::vector<TimeSeriesRow> light_curve() {
  // The fixed seed gives the same noise on each run, so the limits below are not met or missed by
  // chance.
  std::mt19937_64 rng(11);
  std::normal_distribution<double> noise(0, 0.0005);
  std::vector<TimeSeriesRow> rows;
  for (int i = 0; i < 9360; ++i) {
    // Cadence 4319 falls just before day 6 and cadence 4320 on day 7, which makes the gap between
    // the segments.
    const double t = i * (2.0 / 1440) + (i >= 4320 ? 1.0 : 0.0);
    TimeSeriesRow row;
    row.time = t;
    row.mag = 10 + (i >= 4320 ? 0.02 : 0.0) + 0.004 * std::sin(2 * std::numbers::pi * t / 5) +
              0.001 * t * t / 10 + noise(rng) + (in_transit(t) ? depth : 0.0);
    row.line = i + 1;
    rows.push_back(row);
  }
  return rows;
}

// The mean magnitude in transit less the mean out of it.
double measured_depth(const std::vector<TimeSeriesRow>& rows) {
  double in = 0, out = 0;
  int n_in = 0, n_out = 0;
  for (const TimeSeriesRow& row : rows) {
    (in_transit(row.time) ? in : out) += row.mag;
    (in_transit(row.time) ? n_in : n_out) += 1;
  }
  // Needs rows of both kinds; light_curve() has six transits, from day 0.7 to day 12.2.
  return in / n_in - out / n_out;
}

double scatter_out_of_transit(const std::vector<TimeSeriesRow>& rows) {
  double sum = 0, sum2 = 0;
  int n = 0;
  for (const TimeSeriesRow& row : rows) {
    // Left in, the dips themselves would count as scatter.
    if (in_transit(row.time)) continue;
    sum += row.mag;
    sum2 += row.mag * row.mag;
    ++n;
  }
  return std::sqrt(sum2 / n - (sum / n) * (sum / n));
}

TEST(Detrend, TakesOutTheTrendAndKeepsATransitsDepth) {
  struct Case {
    const char* name;
    DetrendOptions options;
  };
  // The windows are five and ten times the transit's 0.1 days, so points in transit stay a
  // minority in them and the trend does not follow the dip.
  const Case cases[] = {
      {"biweight", {0.5, false, std::nullopt}},
      {"median", {1.0, true, std::nullopt}},
      {"biweight then a line", {0.5, false, 1}},
  };
  const std::vector<TimeSeriesRow> raw = light_curve();
  ASSERT_GT(scatter_out_of_transit(raw), 0.003);  // the trend outweighs the noise
  for (const Case& c : cases) {
    // detrend_rows changes the rows in place, so each case starts from a fresh copy.
    std::vector<TimeSeriesRow> rows = raw;
    detrend_rows(rows, c.options);
    EXPECT_NEAR(measured_depth(rows), depth, 0.05 * depth) << c.name;
    // Just above the 0.0005 of noise put in, so hardly any trend may remain.
    EXPECT_LT(scatter_out_of_transit(rows), 0.0006) << c.name;
    EXPECT_EQ(rows[100].line, raw[100].line) << c.name;
  }
}

TEST(Detrend, APolynomialPerSegmentTakesOutEachLevelAndDrift) {
  std::vector<TimeSeriesRow> rows;
  for (int i = 0; i < 200; ++i) {
    // Times run from 0 to 0.99, then from 6.0 to 6.99.
    const double t = i < 100 ? i * 0.01 : 5 + i * 0.01;  // a gap of four days
    rows.push_back({t, (i < 100 ? 12.0 : 12.5) + 0.1 * t + 0.02 * t * t, std::nullopt, "", "", i});
  }
  detrend_rows(rows, {std::nullopt, false, 2});
  // Comparing with the first row also checks that both segments end at one common level, although
  // they began 0.5 mag apart besides the drift.
  for (const TimeSeriesRow& row : rows) EXPECT_NEAR(row.mag, rows[0].mag, 1e-9) << row.time;
}

TEST(Detrend, RefusesAWindowOrDegreeOutOfRange) {
  const std::vector<double> t = {0, 1, 2}, m = {1, 2, 3};
  // Each entry sets a window or a degree, not both, so one option cannot hide the other.
  for (const DetrendOptions& bad :
       {DetrendOptions{0.0, false, std::nullopt}, DetrendOptions{-1.0, false, std::nullopt},
        DetrendOptions{std::nullopt, false, 11}}) {
    EXPECT_THROW(trend(t, m, bad), RunError);
  }
}

}  // namespace
}  // namespace tessivar
