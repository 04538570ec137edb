// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/data_line.h"
#include "analysis/observation_source.h"
#include "analysis/run_error.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

using testing::RecordingHost;
using testing::TempDir;

// A host whose observations are arrays in memory instead of a file.
class ArraysHost : public RecordingHost {
 public:
  // Paired by index. The lengths may differ, which the fault cases use.
  std::vector<double> phase, mag;
  // Counts the calls to open_observations, so a test can tell whether a run got as far as asking
  // for its data.
  int opens = 0;

  // Makes a new source at each call, so one host can serve several runs.
  std::unique_ptr<ObservationSource> open_observations() override {
    ++opens;
    return std::make_unique<ObservationArrays>(phase, mag);
  }
};

// One observation alone in bin 0 and copied into bin 100 beside 0.998; three
// in bin 50; bin 25 empty.
const std::vector<double> fixture_phase = {0.002, 0.498, 0.500, 0.502, 0.998};
// Bin 50 gets 10, 12 and 14. Bin 100 gets 12 and the copied 10, because 0.002 lies below the half
// width 0.005 and is counted again at 1.002.
const std::vector<double> fixture_mag = {10.0, 10.0, 12.0, 14.0, 12.0};

// Written from the same two arrays, so the file run and the array run differ only in where they
// read from.
std::string fixture_file() {
  std::string text;
  for (std::size_t i = 0; i < fixture_phase.size(); ++i)
    text += data_line(fixture_phase[i], fixture_mag[i]);
  return text;
}

// Turns a thrown RunError into a value, so ASSERT_FALSE(run(...)) means the run succeeded. Other
// exceptions pass through and fail the test.
std::optional<RunError> run(PhaseBinAnalysis& analysis) {
  try {
    analysis.compute_run();
  } catch (const RunError& e) {
    return e;
  }
  return std::nullopt;
}

TEST(ObservationArrays, ReadLikeTheFileHoldingThem) {
  TempDir dir;
  RecordingHost file_host;
  file_host.file_name = dir.write("run.dat", fixture_file());
  PhaseBinAnalysis from_file(file_host);
  ASSERT_FALSE(run(from_file));

  ArraysHost arrays_host;
  arrays_host.phase = fixture_phase;
  arrays_host.mag = fixture_mag;
  PhaseBinAnalysis from_arrays(arrays_host);
  ASSERT_FALSE(run(from_arrays));

  EXPECT_EQ(arrays_host.echo, file_host.echo);
  EXPECT_EQ(arrays_host.listing, file_host.listing);
  EXPECT_EQ(from_arrays.observations_read(), 5);
  EXPECT_EQ(from_arrays.data_count.value(), 6.0);  // one wrap-around copy
  // Neither the largest phase read, 0.998, nor that of the copy, 1.002.
  EXPECT_EQ(from_arrays.phase_max_value(), 1.0);
}

TEST(ObservationArrays, Faults) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> phase, mag;
    ErrorNumber number;
    std::string message;
  };
  // Unequal lengths are a pair_cut fault whichever array is longer. NaN and infinity are both
  // field faults, worded alike, and the message counts observations from 1.
  const Case cases[] = {
      {{0.1, 0.2},
       {12.0},
       ErrorNumber::pair_cut,
       "the observations do not pair up: 2 phases and 1 magnitudes"},
      {{0.1},
       {12.0, 13.0},
       ErrorNumber::pair_cut,
       "the observations do not pair up: 1 phases and 2 magnitudes"},
      {{0.1, nan},
       {12.0, 13.0},
       ErrorNumber::field,
       "observation 2: the phase nan is not a number"},
      {{0.1}, {-inf}, ErrorNumber::field, "observation 1: the magnitude -inf is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ArraysHost host;
    host.phase = c.phase;
    host.mag = c.mag;
    PhaseBinAnalysis analysis(host);
    const auto error = run(analysis);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), c.number);
    EXPECT_EQ(error->what(), c.message);
    // The fault must stop the run before anything is echoed.
    EXPECT_EQ(host.echo_sets, 0);
  }
}

TEST(ObservationArrays, RangeIsCheckedBeforeTheyAreOpened) {
  ArraysHost host;
  host.range = "2.5";
  PhaseBinAnalysis analysis(host);
  const auto error = run(analysis);
  ASSERT_TRUE(error);
  // what() returns a char pointer; the std::string makes this compare the text and not the
  // addresses.
  EXPECT_EQ(error->what(), std::string("the phase range ends at 2.5, past the last bin, 2.00"));
  EXPECT_EQ(host.opens, 0);
}

TEST(RunOptions, WithoutEchoTheListingIsTheSame) {
  ArraysHost host;
  host.phase = fixture_phase;
  host.mag = fixture_mag;
  PhaseBinAnalysis analysis(host);
  ASSERT_FALSE(run(analysis));
  const std::string listing = host.listing;
  // The first run did echo, so the count starts again before the second.
  host.echo_sets = 0;
  // The options not named here take their defaults, so statistics stay off and the list is empty
  // below.
  analysis.set_options({.echo = false});
  ASSERT_FALSE(run(analysis));
  EXPECT_EQ(host.listing, listing);
  EXPECT_EQ(host.echo_sets, 0);
  EXPECT_TRUE(analysis.statistics().empty());
}

// Magnitudes whose sums would overflow still have their spread.
TEST(RunOptions, SpreadOfMagnitudesNearTheLargestDouble) {
  struct Case {
    std::vector<double> mag;
    double std_dev;
  };
  // 1e308 + 1e308 passes the largest double, about 1.8e308. For 8e307 and 9e307 the sum fits, but
  // the deviations of 5e306 overflow when squared; the right answer is sqrt(2) * 5e306 = sqrt(0.5)
  // * 1e307. With three equal values, a mean wrong in its last digit would leave a deviation near
  // 1e284, whose square overflows too.
  const Case cases[] = {
      {{1e308, 1e308}, 0.0},
      {{8e307, 9e307}, std::sqrt(0.5) * 1e307},
      {{1e300, 1e300, 1e300}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mag.front());
    ArraysHost host;
    host.phase.assign(c.mag.size(), 0.5);
    host.mag = c.mag;
    PhaseBinAnalysis analysis(host, {.statistics = true});
    ASSERT_FALSE(run(analysis));
    EXPECT_DOUBLE_EQ(analysis.statistics()[50].std_dev, c.std_dev);
  }
}

TEST(RunOptions, StatisticsOfEachBinsWindow) {
  ArraysHost host;
  host.phase = fixture_phase;
  host.mag = fixture_mag;
  PhaseBinAnalysis analysis(host, {.statistics = true});
  ASSERT_FALSE(run(analysis));
  const std::vector<BinStatistics>& stats = analysis.statistics();
  // Bins 0 to 100, both ends of the range included.
  ASSERT_EQ(stats.size(), 101u);

  struct Case {
    std::size_t bin;
    long count;
    double magnitude, std_dev, std_error, min, max;  // NaN: undefined
  };
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // The deviation divides by n - 1, so a single observation leaves it and the error undefined. In
  // bin 100, 12 and 10 give a mean of 11, a deviation of sqrt(2) and an error of sqrt(2) / sqrt(2)
  // = 1.
  const Case cases[] = {
      {0, 1, 10.0, nan, nan, 10.0, 10.0},                    // one observation
      {25, 0, nan, nan, nan, nan, nan},                      // empty
      {50, 3, 12.0, 2.0, 2.0 / std::sqrt(3.0), 10.0, 14.0},  // 10, 12, 14
      {100, 2, 11.0, std::sqrt(2.0), 1.0, 10.0, 12.0},       // 0.998 and the copy of 0.002
  };
  // NaN is unequal to itself, so an undefined value is matched by isnan; the rest must be exactly
  // equal.
  auto same = [](double got, double want) {
    return std::isnan(want) ? std::isnan(got) : got == want;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bin);
    const BinStatistics& s = stats[c.bin];
    EXPECT_EQ(s.count, c.count);
    EXPECT_PRED2(same, s.magnitude, c.magnitude);
    EXPECT_PRED2(same, s.std_dev, c.std_dev);
    EXPECT_PRED2(same, s.std_error, c.std_error);
    EXPECT_PRED2(same, s.min, c.min);
    EXPECT_PRED2(same, s.max, c.max);
  }
  // The phase is the sweep's, and a filled bin's magnitude is the listed one, bit for bit.
  for (std::size_t k = 0; k < stats.size(); ++k) {
    // An empty bin has a NaN magnitude, which EXPECT_EQ could never match.
    if (stats[k].count == 0) continue;
    EXPECT_EQ(stats[k].phase, analysis.bin_phase[static_cast<long>(k)].value()) << k;
    EXPECT_EQ(stats[k].magnitude, analysis.bin_mag[static_cast<long>(k)].value()) << k;
  }
  EXPECT_EQ(stats[0].phase, 0.0);

  // Six phases against five magnitudes make the run fail. The statistics of the successful run
  // before it must be gone, or a caller could take them for this one's.
  host.phase.push_back(0.7);  // a failed run leaves no statistics behind
  const auto error = run(analysis);
  ASSERT_TRUE(error);
  EXPECT_TRUE(analysis.statistics().empty());
}

}  // namespace
}  // namespace tessivar
