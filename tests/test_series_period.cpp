// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A time series searched for periods: its bands and weights, and the CSV and
// JSON that report the search.
#include "analysis/period/series_period.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>

#include "analysis/data_line.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

using testing::TempDir;

// A sinusoid of period 0.7 d over 40 days, with an error column; rows_with_error
// of them (from the first) carry an error, the rest an empty field.
std::string sinusoid_csv(int rows, int rows_with_error) {
  std::string text = "jd,mag,magerr\n";
  for (int i = 0; i < rows; ++i) {
    const double t = 0.37 * i + 0.05 * std::sin(i);
    const double mag = 12 + 0.3 * std::sin(2 * std::numbers::pi * t / 0.7);
    text += shortest_number(t) + "," + shortest_number(mag) + ",";
    if (i < rows_with_error) text += shortest_number(0.01 + 0.002 * (i % 5));
    text += "\n";
  }
  return text;
}

// Rows without an error take their band's median error, said in the result;
// equal weights only without any error, or when asked for.
TEST(SeriesPeriod, RowsWithoutAnErrorTakeTheMedianOfTheirBand) {
  const TempDir dir;
  SeriesPeriodOptions options;
  options.search.grid.min_period = 0.5;
  options.search.grid.max_period = 1.0;
  options.search.keep_periodogram = true;
  const SeriesPeriodResult all =
      search_series_periods(dir.write("all.csv", sinusoid_csv(120, 120)), options);
  const std::string some_file = dir.write("some.csv", sinusoid_csv(120, 60));
  const SeriesPeriodResult some = search_series_periods(some_file, options);
  const SeriesPeriodResult none =
      search_series_periods(dir.write("none.csv", sinusoid_csv(120, 0)), options);
  EXPECT_TRUE(all.weighted);
  EXPECT_TRUE(some.weighted);
  EXPECT_FALSE(none.weighted);
  ASSERT_EQ(some.error_fills.size(), 1u);
  EXPECT_EQ(some.error_fills[0].rows, 60u);
  EXPECT_TRUE(all.error_fills.empty());
  EXPECT_NE(some.search.power, none.search.power);
  EXPECT_NE(all.search.power, none.search.power);
  options.unweighted = true;
  const SeriesPeriodResult equal = search_series_periods(some_file, options);
  EXPECT_FALSE(equal.weighted);
  EXPECT_EQ(equal.search.power, none.search.power);
  ASSERT_FALSE(all.search.peaks.empty());
  EXPECT_NEAR(all.search.peaks[0].period, 0.7, 1e-3);
}

// Every field of the JSON by value: the numbers are the search's own doubles.
TEST(SeriesPeriod, JsonAndCsvCarryTheSearchAsItIs) {
  const TempDir dir;
  const std::string file = dir.write("star.csv", sinusoid_csv(120, 120));
  for (const PeriodMethod method : {PeriodMethod::lomb_scargle, PeriodMethod::pdm}) {
    SCOPED_TRACE(method_name(method));
    SeriesPeriodOptions options;
    options.search.method = method;
    options.search.grid.min_period = 0.5;
    options.search.grid.max_period = 1.0;
    options.search.top = 3;
    const SeriesPeriodResult result = search_series_periods(file, options);
    ASSERT_EQ(result.search.peaks.size(), 3u);
    const auto json = nlohmann::json::parse(period_json(result, method, false, "shown name.csv"));
    EXPECT_EQ(json.at("file"), "shown name.csv");
    EXPECT_EQ(json.at("method"), method == PeriodMethod::pdm ? "pdm" : "ls");
    EXPECT_EQ(json.at("bands"), nlohmann::json::array({""}));
    EXPECT_EQ(json.at("weighted"), true);
    ASSERT_EQ(json.at("peaks").size(), 3u);
    std::string csv =
        "period,frequency,power,false_alarm,uncertainty,criterion,criterion_delta,ranked_by\n";
    // Phase dispersion has neither a false-alarm probability nor an
    // uncertainty: empty fields, JSON null.
    const bool ls = method == PeriodMethod::lomb_scargle;
    for (std::size_t i = 0; i < 3; ++i) {
      const Peak& peak = result.search.peaks[i];
      const auto& row = json.at("peaks")[i];
      EXPECT_EQ(row.at("period").get<double>(), peak.period);
      EXPECT_EQ(row.at("frequency").get<double>(), peak.frequency);
      EXPECT_EQ(row.at("power").get<double>(), peak.power);
      EXPECT_EQ(std::isfinite(peak.false_alarm), ls);
      EXPECT_EQ(std::isfinite(peak.uncertainty), ls);
      if (ls) {
        EXPECT_EQ(row.at("false_alarm").get<double>(), peak.false_alarm);
        EXPECT_EQ(row.at("uncertainty").get<double>(), peak.uncertainty);
      } else {
        EXPECT_TRUE(row.at("false_alarm").is_null() && row.at("uncertainty").is_null());
      }
      csv += shortest_number(peak.period) + "," + shortest_number(peak.frequency) + "," +
             shortest_number(peak.power) + "," +
             (ls ? shortest_number(peak.false_alarm) + "," + shortest_number(peak.uncertainty) +
                       "," + shortest_number(peak.criterion) + "," +
                       shortest_number(peak.criterion_delta) + ","
                 : std::string(",,,,")) +
             std::string(rank_reason_name(peak.ranked_by)) + "\n";
      // The first of the harmonic model's peaks is ranked by the criterion,
      // the others' differences from it in their own.
      EXPECT_EQ(row.at("ranked_by"), rank_reason_name(peak.ranked_by));
      if (ls) {
        EXPECT_EQ(row.at("criterion_delta").get<double>(),
                  peak.criterion - result.search.peaks[0].criterion);
      }
    }
    EXPECT_EQ(period_csv(result.search, false), csv);

    options.search.keep_periodogram = true;
    const SeriesPeriodResult full = search_series_periods(file, options);
    const auto grid =
        nlohmann::json::parse(period_json(full, method, true, file)).at("periodogram");
    ASSERT_EQ(grid.size(), full.search.grid.count);
    for (const std::size_t i : {std::size_t{0}, full.search.grid.count - 1}) {
      const double f = full.search.grid.at(i);
      EXPECT_EQ(grid[i].at("frequency").get<double>(), f);
      EXPECT_EQ(grid[i].at("period").get<double>(), 1 / f);
      EXPECT_EQ(grid[i].at("power").get<double>(), full.search.power[i]);
    }
  }
}

// A real survey RR Lyrae star (Stripe 82, five bands, 150 rows) whose
// smallest errors leave out much of the scatter: weighed by them, the alias
// a day away, with a few points of tiny error on it, wins the chi-square. The widened
// and Huber-weighted errors, and the ranking by each candidate's own robust
// fit, are what bring the published 0.540127 d back to the top.
TEST(SeriesPeriod, WildPointsOfARealStarDoNotChooseTheAlias) {
  SeriesPeriodOptions options;
  options.all_bands = true;
  options.search.grid.min_period = 0.2;
  options.search.grid.max_period = 1.2;
  for (std::size_t top : {std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(top);
    options.search.top = top;
    const SeriesPeriodResult r =
        search_series_periods(std::string(TESSIVAR_FIXTURES) + "/stripe82_3009615.csv", options);
    ASSERT_EQ(r.bands.size(), 5u);
    ASSERT_EQ(r.search.peaks.size(), top);
    EXPECT_NEAR(r.search.peaks[0].period, 0.540127, 1e-3 * 0.540127);
  }
}

}  // namespace
}  // namespace tessivar
