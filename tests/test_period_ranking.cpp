// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The ranking of the candidates by evidence, the search at a given period,
// the string length and the spectral window.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/period/periodogram.h"
#include "analysis/period/series_period.h"

namespace tessivar {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// Real light curves whose multiples fit as well as their period: the first
// place goes to the published period, by the criterion or by the held-out
// error, and says so.
TEST(PeriodRanking, ThePeriodBeatsItsMultiplesOnRealStars) {
  struct Case {
    const char* file;
    double min_period, max_period, published;
  };
  const Case cases[] = {
      {"eros1/326_4814.csv", 50, 1000, 123.5294},   // a Mira: 4P fitted as well
      {"eros1/171_1617.csv", 0.1, 100, 0.5284267},  // an eclipsing binary: 2P fitted as well
      {"eros1/134_8098.csv", 50, 1000, 118.644},    // a Mira: 2P fitted and predicted better
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    SeriesPeriodOptions options;
    options.all_bands = true;
    options.search.grid.min_period = c.min_period;
    options.search.grid.max_period = c.max_period;
    const SeriesPeriodResult r =
        search_series_periods(std::string(TESSIVAR_FIXTURES).append("/").append(c.file), options);
    ASSERT_FALSE(r.search.peaks.empty());
    const Peak& best = r.search.peaks[0];
    // The survey's own tolerance: 0.1 % of the frequency or 0.25 / baseline.
    EXPECT_NEAR(best.frequency, 1 / c.published, std::max(1e-3 / c.published, 0.25 / 890));
    EXPECT_TRUE(best.ranked_by == RankReason::criterion ||
                best.ranked_by == RankReason::fundamental);
    EXPECT_EQ(best.criterion_delta, 0);
    for (const Peak& p : r.search.peaks) EXPECT_TRUE(std::isfinite(p.criterion));
  }
}

// Two bands of a pulsator, once a night with a scatter of
// the hour, with a little noise.
std::vector<BandData> nightly_pulsator(double period, int nights) {
  std::vector<BandData> bands;
  for (const char* name : {"B", "R"}) bands.push_back({name, {}, {}, {}});
  unsigned state = 12345;
  auto noise = [&] {
    state = state * 1103515245u + 12345u;
    return (static_cast<double>((state >> 8) & 0xffff) / 65535.0 - 0.5) * 0.02;
  };
  for (int i = 0; i < nights; ++i)
    for (std::size_t b = 0; b < 2; ++b) {
      const double t = i + 0.1 * std::sin(1.7 * i) + 0.01 * static_cast<double>(b);
      const double x = two_pi * t / period;
      const double amplitude = b == 0 ? 0.4 : 0.25;
      bands[b].time.push_back(t);
      bands[b].mag.push_back(15 + amplitude * (std::sin(x) + 0.3 * std::sin(2 * x + 1)) + noise());
      bands[b].mag_err.push_back(0.01);
    }
  return bands;
}

// At a given period: that period first, then its aliases, each with the
// power, criterion, false-alarm probability and uncertainty the search
// gives; the period's own criterion beats every alias's on clean data.
TEST(PeriodRanking, AtAPeriodReportsItAndItsAliases) {
  const double period = 0.61;
  const std::vector<BandData> data = nightly_pulsator(period, 120);
  std::vector<BandSeries> views;
  for (const BandData& b : data) views.push_back(b.band());
  for (const PeriodMethod method : {PeriodMethod::lomb_scargle, PeriodMethod::pdm}) {
    SCOPED_TRACE(std::string(method_name(method)));
    PeriodSearchOptions options;
    options.method = method;
    options.at_period = period;
    const PeriodSearch s = search_periods(views, options);
    ASSERT_GE(s.peaks.size(), 7u);
    EXPECT_EQ(s.peaks[0].period, period);
    EXPECT_EQ(s.peaks[0].ranked_by, RankReason::given);
    EXPECT_NEAR(s.peaks[1].period, 2 * period, 1e-12);
    EXPECT_NEAR(s.peaks[2].period, period / 2, 1e-12);
    for (std::size_t i = 1; i < s.peaks.size(); ++i) {
      EXPECT_EQ(s.peaks[i].ranked_by, RankReason::alias);
      EXPECT_GT(s.peaks[0].power, s.peaks[i].power) << s.peaks[i].period;
    }
    const bool ls = method == PeriodMethod::lomb_scargle;
    EXPECT_EQ(std::isfinite(s.peaks[0].false_alarm), ls);
    if (ls) {
      EXPECT_LT(s.peaks[0].false_alarm, 1e-10);
      EXPECT_GT(s.peaks[0].uncertainty, 0);
      for (std::size_t i = 1; i < s.peaks.size(); ++i)
        EXPECT_GT(s.peaks[i].criterion_delta, 0) << s.peaks[i].period;
    }
  }
}

// The string length finds shapes without a model: an eclipsing binary of
// unequal minima is found at its period, and noise gives no power.
TEST(PeriodRanking, StringLengthFindsAnEclipsingBinary) {
  const double period = 1.37;
  BandData eb, noise;
  unsigned state = 7;
  auto uniform = [&] {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xffff) / 65535.0;
  };
  for (int i = 0; i < 300; ++i) {
    const double t = 200 * uniform();
    double phase = t / period - std::floor(t / period);
    // Narrow eclipses at phases 0 and 0.5, the second half as deep.
    const double d1 = std::min(phase, 1 - phase), d2 = std::abs(phase - 0.5);
    const double mag = 14 + 0.8 * std::exp(-d1 * d1 / 0.001) + 0.4 * std::exp(-d2 * d2 / 0.001);
    eb.time.push_back(t);
    eb.mag.push_back(mag + 0.005 * (uniform() - 0.5));
    noise.time.push_back(t);
    noise.mag.push_back(14 + uniform());
  }
  PeriodSearchOptions options;
  options.method = PeriodMethod::string_length;
  options.grid.min_period = 0.5;
  options.grid.max_period = 3;
  const BandSeries eb_band = eb.band(), noise_band = noise.band();
  const PeriodSearch found = search_periods({&eb_band, 1}, options);
  ASSERT_FALSE(found.peaks.empty());
  EXPECT_NEAR(found.peaks[0].period, period, 1e-3 * period);
  EXPECT_GT(found.peaks[0].power, 0.9);
  EXPECT_EQ(found.peaks[0].ranked_by, RankReason::power);
  EXPECT_TRUE(std::isnan(found.peaks[0].false_alarm));
  const PeriodSearch none = search_periods({&noise_band, 1}, options);
  ASSERT_FALSE(none.peaks.empty());
  EXPECT_LT(none.peaks[0].power, 0.3);
}

// The spectral window of once-a-night sampling: 1 at zero frequency, near 1
// a day away, small between.
TEST(PeriodRanking, TheWindowShowsTheDailyAlias) {
  const std::vector<BandData> data = nightly_pulsator(0.61, 120);
  std::vector<BandSeries> views;
  for (const BandData& b : data) views.push_back(b.band());
  PeriodSearchOptions options;
  options.window_function = true;
  options.grid.min_period = 0.4;
  options.grid.max_period = 60;
  const PeriodSearch s = search_periods(views, options);
  ASSERT_EQ(s.power.size(), s.grid.count);
  EXPECT_TRUE(s.peaks.empty());
  double near_one = 0, between = 0;
  for (std::size_t i = 0; i < s.grid.count; ++i) {
    const double f = s.grid.at(i);
    if (std::abs(f - 1) < 0.01) near_one = std::max(near_one, s.power[i]);
    if (std::abs(f - 0.5) < 0.2) between = std::max(between, s.power[i]);
  }
  EXPECT_GT(near_one, 0.7);
  EXPECT_LT(between, 0.2);
}

}  // namespace
}  // namespace tessivar
