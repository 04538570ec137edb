// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/oc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/run_error.h"

namespace tessivar {
namespace {

// Light curves with timing offsets chosen beforehand go through observed_minus_calculated,
// hand-made points go through fit_ephemeris, and the tests check that the chosen values come back.
// A shared generator supplies the pulsator series for the period-change test and for both refusal
// tests, while the eclipse test builds its own. Random seeds are constants, so repeated runs of
// one build see the same data. The refusal tests compare the whole text of the RunError, so
// rewording a message breaks them.
constexpr double two_pi = 2 * std::numbers::pi;

struct Series {
  std::vector<double> time, mag, err;
};

// A pulsator whose period grows by dpdt days per day, observed in dense
// nights over several seasons.
Series changing_pulsator(double period, double epoch, double dpdt, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> day(0, 100);
  std::normal_distribution<double> noise(0, 0.01);
  Series s;
  for (int season = 0; season < 5; ++season) {
    for (int night = 0; night < 5; ++night) {
      // Start days are drawn at random within each season, so nights may overlap and the times are
      // not in ascending order.
      const double start = epoch + 365.25 * season + day(rng);
      // About 50 points a night, spanning 0.35 / 0.5512, or some 0.63 of a cycle, for the period
      // used here.
      for (double t = start; t < start + 0.35; t += 0.007) {
        const double x = t - epoch;
        // This integrates 1 / (period + dpdt * x) to second order. With dpdt = 4e-9 and x = 1561
        // days the square term is about 0.016 cycles, a delay near 0.009 days.
        const double cycles = x / period - dpdt * x * x / (2 * period * period);
        const double u = two_pi * (cycles - std::floor(cycles));
        const double m =
            13 + 0.4 * std::sin(u + 0.5) + 0.18 * std::sin(2 * u + 4) + 0.1 * std::sin(3 * u + 2.5);
        s.time.push_back(t);
        s.mag.push_back(m + noise(rng));
        s.err.push_back(0.01);
      }
    }
  }
  return s;
}

// The square term of the ephemeris gives back the period change, for cycles
// and for seasons.
TEST(Oc, QuadraticEphemerisFindsThePeriodChange) {
  const double period = 0.5512, epoch = 2456000.3, dpdt = 4e-9;
  const Series s = changing_pulsator(period, epoch, dpdt, 1);
  for (OcMethod method : {OcMethod::cycle, OcMethod::season}) {
    SCOPED_TRACE(method == OcMethod::cycle ? "cycle" : "season");
    OcOptions options;
    options.period = period;
    options.epoch = epoch;
    options.method = method;
    const OcResult r = observed_minus_calculated(s.time, s.mag, s.err, options);
    EXPECT_EQ(r.method, method);
    ASSERT_TRUE(r.quadratic.fitted);
    // The series has five seasons, so the season method can meet this bound only if each of them
    // yields a point.
    EXPECT_GE(r.points.size(), 5u);
    EXPECT_NEAR(r.quadratic.dpdt, dpdt, 3 * r.quadratic.dpdt_err);
    // Keeps the check above from passing on a huge error: three errors must stay below dpdt, so an
    // estimate of zero would fail.
    EXPECT_LT(r.quadratic.dpdt_err, dpdt / 3);
    // Doubles near 2456000 lie about 5e-10 apart, so 1e-9 allows little more than rounding.
    for (const OcPoint& p : r.points)
      EXPECT_NEAR(p.oc, p.time - (epoch + static_cast<double>(p.cycle) * period), 1e-9);
  }
}

// A period change strong enough that the maxima drift by a third of a period
// over the seasons: a template fitted at the one period is blurred, and each
// cycle, covering part of the phase, was timed off the trend by the blur (and
// far cycles by a fit begun half a period from their maximum). Every cycle
// now lies on the parabola within its errors, the change comes back, and the
// flag is set where a night's clock is wrong.
TEST(Oc, CyclesFollowAStrongPeriodChange) {
  const double period = 0.5512, epoch = 2456000.3, dpdt = 6e-8;
  struct Case {
    unsigned seed;
    double clock_error;  // days added to the times of the third covered night
  };
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 0.06}}) {
    SCOPED_TRACE(c.seed);
    Series s = changing_pulsator(period, epoch, dpdt, c.seed);
    OcOptions options;
    options.period = period;
    options.epoch = epoch;
    options.method = OcMethod::cycle;
    long bad_cycle = 0;
    if (c.clock_error != 0) {
      const OcResult clean = observed_minus_calculated(s.time, s.mag, s.err, options);
      ASSERT_GE(clean.points.size(), 3u);
      const OcPoint& night = clean.points[2];
      bad_cycle = night.cycle;
      for (double& t : s.time)
        if (std::abs(t - night.time) < 0.5) t += c.clock_error;
    }
    const OcResult r = observed_minus_calculated(s.time, s.mag, s.err, options);
    ASSERT_TRUE(r.quadratic.fitted);
    EXPECT_GE(r.points.size(), 12u);
    EXPECT_NEAR(r.quadratic.dpdt, dpdt, 3 * r.quadratic.dpdt_err);
    EXPECT_LT(r.quadratic.chi2 / static_cast<double>(r.quadratic.dof), 2.5);
    const double q0 = r.quadratic.epoch - epoch, q1 = r.quadratic.period - period;
    for (const OcPoint& p : r.points) {
      SCOPED_TRACE(p.cycle);
      const auto e = static_cast<double>(p.cycle);
      const double off = p.oc - (q0 + q1 * e + r.quadratic.quadratic * e * e);
      if (c.clock_error != 0 && p.cycle == bad_cycle) {
        EXPECT_TRUE(p.outlier);
        EXPECT_NEAR(off, c.clock_error, 0.01);
      } else {
        EXPECT_FALSE(p.outlier);
        EXPECT_LT(std::abs(off), 4 * p.time_err);
      }
    }
  }
}

// Flags: a point far off the trend of the others, not one within their scatter.
TEST(Oc, OutliersAreLeftOutOfTheEphemerides) {
  std::vector<OcPoint> points;
  const double wobble[] = {1, -1, 0.5, -0.5, 0.8, -0.8, 0.2, -0.2};
  for (long e = 0; e < 8; ++e) {
    OcPoint p;
    p.cycle = 100 * e;
    p.time_err = 0.001;
    p.oc = 0.002 + 1e-6 * static_cast<double>(p.cycle) + 0.001 * wobble[e];
    points.push_back(p);
  }
  points[5].oc += 0.05;
  points[5].outlier = true;
  const Ephemeris line = fit_ephemeris(points, 0.5, 100, false);
  ASSERT_TRUE(line.fitted);
  EXPECT_EQ(line.dof, 5u);  // seven points kept
  EXPECT_NEAR(line.period, 0.500001, 1e-6);
}

// Noiseless O - C on a line: the linear ephemeris is exact.
TEST(Oc, LinearEphemerisOfExactPoints) {
  std::vector<OcPoint> points;
  for (long e : {0L, 10L, 25L, 40L}) {
    OcPoint p;
    p.cycle = e;
    // The intercept moves the epoch from 100 to 100.002, and the slope per cycle lengthens the
    // period from 0.5 to 0.50001.
    p.oc = 0.002 + 1e-5 * static_cast<double>(e);
    p.time_err = 0.001;
    points.push_back(p);
  }
  const Ephemeris line = fit_ephemeris(points, 0.5, 100, false);
  ASSERT_TRUE(line.fitted);
  EXPECT_NEAR(line.epoch, 100.002, 1e-12);
  EXPECT_NEAR(line.period, 0.50001, 1e-12);
  // Four points less two fitted coefficients.
  EXPECT_EQ(line.dof, 2u);
  // One point cannot fix both an epoch and a period.
  EXPECT_FALSE(fit_ephemeris({points[0]}, 0.5, 100, false).fitted);
}

// Kwee & van Woerden: the minima of symmetric eclipses, times known.
TEST(Oc, KweeVanWoerdenTimesEclipses) {
  const double period = 1.2345, epoch = 2455000.1;
  std::mt19937 rng(5);
  std::normal_distribution<double> noise(0, 0.003);
  Series s;
  const double shifts[] = {0.0011, -0.0007, 0.0003, 0.0015};
  for (int k = 0; k < 4; ++k) {
    const double centre = epoch + 30 * k * period + shifts[k];
    for (double t = centre - 0.09; t < centre + 0.09; t += 0.0021) {
      // In units of the eclipse's half-width: the window reaches 1.5, leaving flat light on both
      // sides. At d = 0.5 the star is 0.6 mag fainter.
      const double d = (t - centre) / 0.06;
      s.time.push_back(t);
      s.mag.push_back(10 + (std::abs(d) < 1 ? 0.8 * (1 - d * d) : 0) + noise(rng));
    }
  }
  OcOptions options;
  options.period = period;
  options.epoch = epoch;
  // Minimum light is where the magnitude is largest, 10.8 at mid-eclipse.
  options.extremum = Extremum::min;
  options.method = OcMethod::kwee;
  options.nterms = 4;
  const OcResult r = observed_minus_calculated(s.time, s.mag, {}, options);
  ASSERT_EQ(r.points.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r.points[static_cast<std::size_t>(k)].cycle, 30 * k);
    // The tolerance is about a quarter of the 0.0021 day sampling step, so picking the faintest
    // sample would not reliably pass.
    EXPECT_NEAR(r.points[static_cast<std::size_t>(k)].oc, shifts[k], 0.0005);
    EXPECT_GT(r.points[static_cast<std::size_t>(k)].time_err, 0);
  }
}

TEST(Oc, NoCoveredCycleIsAnError) {
  const Series s = changing_pulsator(0.5512, 2456000.3, 0, 2);
  OcOptions options;
  options.period = 0.5512;
  options.epoch = 2456000.3;
  options.method = OcMethod::cycle;
  // The whole series holds only some 1250 points, so no cycle can qualify.
  options.min_points = 100000;
  try {
    observed_minus_calculated(s.time, s.mag, s.err, options);
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(),
                 "no cycle has enough observations for a time of maximum (at least 100000, "
                 "covering 50% of the phase)");
  }
}

TEST(Oc, RefusesOptionsNoCycleCouldMeet) {
  const Series s = changing_pulsator(0.5512, 2456000.3, 0, 2);
  struct Case {
    const char* name;
    double min_coverage;
    std::size_t min_points;
    const char* message;
  };
  // Each row breaks one limit and keeps the other value acceptable, so the message shows which
  // check fired. Zero coverage and two points test the lower limits.
  const Case cases[] = {
      {"coverage above the whole phase", 1.5, 10,
       "the phase coverage a cycle needs must be above 0 and at most 1"},
      {"coverage of nothing", 0, 10,
       "the phase coverage a cycle needs must be above 0 and at most 1"},
      {"two points a cycle", 0.5, 2, "a cycle needs at least 3 observations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OcOptions options;
    options.period = 0.5512;
    options.epoch = 2456000.3;
    options.min_coverage = c.min_coverage;
    options.min_points = c.min_points;
    try {
      observed_minus_calculated(s.time, s.mag, s.err, options);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace tessivar
