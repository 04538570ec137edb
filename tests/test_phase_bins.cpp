// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/phase_bins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/output/result_format.h"
#include "analysis/output/run_output.h"
#include "analysis/run_error.h"
#include "analysis/series/folded_series.h"
#include "analysis/text/number_text.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

PhasedObservations folded(const std::string& file, const FoldSettings& fold) {
  const FoldedSeries s = fold_time_series(file, fold);
  return {s.phase, s.mag, s.mag_err, s.line};
}

double nan_value() { return std::nan(""); }

struct Example {
  const char* file;
  double period;  // 0: a phased file
  const char* band;
};

// At the classic width and unweighted, the bins are the classic run's, byte
// for byte in every output form, on every example and over several ranges.
TEST(PhaseBins, ClassicWidthGivesTheClassicRunOnEveryExample) {
  const Example examples[] = {
      {"contact.dat", 0, nullptr},
      {"eclipsing.dat", 0, nullptr},
      {"pulsating.dat", 0, nullptr},
      {"multiperiodic.csv", 0.1227, nullptr},
      {"period-change.csv", 0.5672, nullptr},
      {"survey.csv", 0.6, "V"},
      {"survey.csv", 0.6, "B"},
  };
  for (const Example& e : examples) {
    const std::string file = std::string(TESSIVAR_EXAMPLES) + "/" + e.file;
    std::optional<FoldSettings> fold;
    if (e.period > 0) {
      fold.emplace();
      fold->period = e.period;
      if (e.band) fold->series.band = e.band;
    }
    const PhasedObservations obs = fold ? folded(file, *fold) : read_phased_observations(file);
    for (const char* range : {"1.0", "2.0", "0.29", "1.37", "-1"}) {
      SCOPED_TRACE(std::string(e.file) + (e.band ? e.band : "") + " range " + range);
      OutputSettings settings;
      settings.range = range;
      const RunOutput listing = run_output(settings, file, fold);
      settings.format = OutputFormat::csv;
      const RunOutput csv = run_output(settings, file, fold);
      ASSERT_FALSE(listing.error);
      const auto bins = bin_observations(obs, leading_number(range), {}, 2.0);
      EXPECT_EQ(bins_listing(bins), listing.text);
      EXPECT_EQ(bins_csv(bins), csv.text);
    }
  }
}

// Quarter-cycle bins, exact in binary, so every window's bounds are exact.
PhasedObservations quarter_fixture() {
  PhasedObservations o;
  o.phase = {0.1, 0.125, 0.2, 0.3, 0.9, 0.05};
  o.mag = {12.0, 13.0, 10.0, 11.0, 14.0, 15.0};
  o.mag_err = {0.1, 0.1, 0.1, 0.2, 0.5, 0.1};
  o.line = {2, 3, 4, 5, 6, 7};
  return o;
}

// Windows of +-W/2, strict at both ends; the leading observations below W/2
// counted again at phase + 1 (the 0.05 after them is not); the statistics of
// the classic run at the new width; weighting by 1/sigma^2 with its error.
TEST(PhaseBins, WideBinsTakeTheirWindowsAndWeightByErrors) {
  const PhasedObservations o = quarter_fixture();
  struct Case {
    bool weighted;
    std::vector<long> counts;
    std::vector<double> mags;
    double error_1;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {false, {2, 2, 0, 0, 2}, {13.5, 10.5, nan, nan, 13.0}, std::sqrt(0.5) / std::sqrt(2.0)},
      // (10/0.01 + 11/0.04) / (100 + 25) = 10.2, error 1/sqrt(125)
      {true,
       {2, 2, 0, 0, 2},
       {13.5, 10.2, nan, nan, (14.0 / 0.25 + 12.0 / 0.01) / 104.0},
       1.0 / std::sqrt(125.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weighted ? "weighted" : "unweighted");
    BinSettings settings;
    settings.width = 0.25;
    settings.weighted = c.weighted;
    const auto bins = bin_observations(o, 1.0, settings, 2.0);
    ASSERT_EQ(bins.size(), 5u);
    for (std::size_t k = 0; k < bins.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(bins[k].phase, 0.25 * static_cast<double>(k));
      EXPECT_EQ(bins[k].count, c.counts[k]);
      if (std::isnan(c.mags[k])) {
        EXPECT_TRUE(std::isnan(bins[k].magnitude));
      } else {
        EXPECT_NEAR(bins[k].magnitude, c.mags[k], 1e-12);
      }
    }
    EXPECT_NEAR(bins[1].std_error, c.error_1, 1e-12);
    EXPECT_DOUBLE_EQ(bins[1].std_dev, std::sqrt(0.5));
    EXPECT_EQ(bins[4].min, 12.0);
    EXPECT_EQ(bins[4].max, 14.0);
  }
  // 0.125 lies on the bounds of bins 0 and 1 and belongs to neither.
  EXPECT_EQ(bins_listing(bin_observations(o, 0.5, {0.25, false}, 2.0)),
            "0.000000 013.5000\r\n0.250000 010.5000\r\n\r\n");
}

TEST(PhaseBins, FaultsAreRunErrors) {
  PhasedObservations o = quarter_fixture();
  struct Case {
    const char* what;
    double range_end;
    BinSettings settings;
    const char* message;
  };
  o.mag_err[2] = nan_value();
  const Case cases[] = {
      {"no error", 1.0, {0.1, true}, "line 4: a weighted mean needs a magnitude error"},
      {"past the last bin",
       2.5,
       {0.1, false},
       "the phase range ends at 2.5, past the last bin, 2.00"},
      {"too many bins", 2.0, {1e-7, false}, "are more than 1000000"},
      {"bad width", 1.0, {0.0, false}, "the bin width 0 is not above 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      bin_observations(o, c.range_end, c.settings, 2.0);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace tessivar
