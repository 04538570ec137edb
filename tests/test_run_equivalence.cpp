// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/observation_source.h"
#include "analysis/run_error.h"
#include "support/recording_host.h"

namespace tessivar {
namespace {

class ArraysHost : public testing::RecordingHost {
 public:
  std::vector<double> phase, mag;
  std::unique_ptr<ObservationSource> open_observations() override {
    return std::make_unique<ObservationArrays>(phase, mag);
  }
};

struct Entry {
  double phase, mag, weight;
};

// A bin's statistics from its window in slot order: the sums in that order.
BinStatistics window_statistics(double phase, const std::vector<Entry>& w) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const auto n = static_cast<long>(w.size());
  BinStatistics s{phase, n, nan, nan, nan, nan, nan};
  if (n == 0) return s;
  double sum = 0.0;
  s.min = s.max = w[0].mag;
  for (const Entry& e : w) {
    sum += e.mag;
    s.min = std::min(s.min, e.mag);
    s.max = std::max(s.max, e.mag);
  }
  if (n < 2) return s;
  const double mean = sum / static_cast<double>(n);
  double squares = 0.0;
  for (const Entry& e : w) squares += (e.mag - mean) * (e.mag - mean);
  s.std_dev = std::sqrt(squares / static_cast<double>(n - 1));
  s.std_error = s.std_dev / std::sqrt(static_cast<double>(n));
  return s;
}

// The run exactly as first written, on plain values: copies of the leading
// observations below 0.005, every slot scanned for every bin, the window
// exchange-sorted entry by entry and folded from the outside in. Bin k's
// magnitude, or nothing when no observation reached it. A window of more than
// 1000 entries, past the classic capacity, is sorted as a run without limits
// documents it: equal phases in their current order.
// With stats, also each bin's statistics as a window in slot order gives them.
std::vector<std::optional<double>> classic_run(std::vector<double> phase, std::vector<double> mag,
                                               long last_bin,
                                               std::vector<BinStatistics>* stats = nullptr) {
  const std::size_t read = phase.size();
  for (std::size_t j = 0; j < read && phase[j] < 0.005; ++j) {
    phase.push_back(phase[j] + 1.0);
    mag.push_back(mag[j]);
  }
  std::vector<std::optional<double>> bins(static_cast<std::size_t>(last_bin + 1));
  double ph = 0.0;
  for (long k = 0; k <= last_bin; ++k) {
    if (k > 0) ph += 0.01;
    std::vector<Entry> w;
    for (std::size_t j = 0; j < phase.size(); ++j) {
      if (phase[j] > ph - 0.005 && phase[j] < ph + 0.005) w.push_back({phase[j], mag[j], 1.0});
    }
    if (stats != nullptr) stats->push_back(window_statistics(ph, w));
    if (w.empty()) continue;
    std::size_t n = w.size();
    while (n > 1) {
      if (n > 1000) {
        std::stable_sort(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(n),
                         [](const Entry& a, const Entry& b) { return a.phase < b.phase; });
      }
      for (std::size_t i = 0; i + 1 < n && n <= 1000; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
          if (w[i].phase > w[j].phase) std::swap(w[i], w[j]);
        }
      }
      std::size_t i = 0, m = n - 1;
      for (; i < m; ++i, --m) {
        const double r = 1.0 / (w[i].weight / w[m].weight + 1.0);
        w[i].phase = w[i].phase + (w[m].phase - w[i].phase) * r;
        w[i].mag = w[i].mag + (w[m].mag - w[i].mag) * r;
        w[i].weight = w[i].weight + w[m].weight;
      }
      n = i == m ? i + 1 : i;
    }
    const auto b = static_cast<std::size_t>(std::nearbyint(100.0 * ph));
    bins[b] = w[0].mag;
  }
  return bins;
}

// Random light curves that stay within the classic capacities but load them:
// phases on few decimals (ties, in the first pass and among folded phases),
// crowded bins, phases on the bins' computed bounds, leading phases below
// 0.005, negative phases, files in phase order and in reverse.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

void expect_bins(const PhaseBinAnalysis& analysis,
                 const std::vector<std::optional<double>>& expected) {
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const Cell& got = analysis.bin_mag[static_cast<long>(k)];
    ASSERT_EQ(got.empty(), !expected[k].has_value()) << "bin " << k;
    if (expected[k]) {
      ASSERT_EQ(bits(got.value()), bits(*expected[k])) << "bin " << k;
    }
  }
}

void expect_same_statistics(const std::vector<BinStatistics>& a,
                            const std::vector<BinStatistics>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].count, b[k].count) << "bin " << k;
    for (const auto field :
         {&BinStatistics::phase, &BinStatistics::magnitude, &BinStatistics::std_dev,
          &BinStatistics::std_error, &BinStatistics::min, &BinStatistics::max}) {
      EXPECT_EQ(bits(a[k].*field), bits(b[k].*field)) << "bin " << k;
    }
  }
}

// Each run also goes through a second analysis without limits, which must
// give the same bytes and the same statistics.
TEST(ClassicRun, FastPathsGiveItsResultsBitForBit) {
  std::mt19937_64 random(17);
  ArraysHost host;
  ArraysHost unlimited_host;
  RunOptions options;
  options.statistics = true;
  PhaseBinAnalysis analysis(host, options);
  options.limits = Limits::none;
  PhaseBinAnalysis unlimited(unlimited_host, options);
  for (int round = 0; round < 300; ++round) {
    const long last_bin = static_cast<long>(random() % 201);
    const std::size_t n = random() % (round % 4 == 0 ? 3000 : 400);
    const int decimals = 1 + static_cast<int>(random() % 5);
    const double scale = std::pow(10.0, decimals);
    const std::size_t crowd = 1 + random() % 20;  // bins the observations crowd into
    host.phase.clear();
    host.mag.clear();
    for (std::size_t j = 0; j < n; ++j) {
      double p = 0.0;
      switch (random() % 6) {
        case 0: p = 0.01 * static_cast<double>(random() % (last_bin + 2)) + 0.005; break;
        case 1: p = -0.01 + static_cast<double>(random() % 1000) / 100000.0; break;
        case 2:
          p = 0.01 * static_cast<double>(random() % crowd) +
              std::round(scale * 0.009 * static_cast<double>(random() % 1000) / 1000.0) / scale;
          break;
        default:
          p = std::round(scale * 0.01 * static_cast<double>(last_bin + 1) *
                         static_cast<double>(random() % 100000) / 1e5) /
              scale;
      }
      host.phase.push_back(p);
      host.mag.push_back(9.0 + static_cast<double>(random() % 40000) / 7919.0);
    }
    if (round % 5 == 1) std::sort(host.phase.begin(), host.phase.end());
    if (round % 5 == 2) std::sort(host.phase.rbegin(), host.phase.rend());
    host.range = std::to_string(0.01 * static_cast<double>(last_bin));
    unlimited_host.phase = host.phase;
    unlimited_host.mag = host.mag;
    unlimited_host.range = host.range;
    SCOPED_TRACE(round);
    try {
      analysis.compute_run();
    } catch (const RunError& e) {
      // Only a capacity may stop a random run; then the input is not one to compare.
      ASSERT_EQ(e.number(), ErrorNumber::capacity) << e.what();
      continue;
    }
    std::vector<BinStatistics> stats;
    expect_bins(analysis, classic_run(host.phase, host.mag, last_bin, &stats));
    // The magnitudes are the bins', checked above; the rest from the slot-order windows.
    for (std::size_t k = 0; k < stats.size(); ++k)
      stats[k].magnitude = analysis.statistics().at(k).magnitude;
    expect_same_statistics(analysis.statistics(), stats);
    unlimited.compute_run();
    EXPECT_EQ(unlimited_host.listing, host.listing);
    EXPECT_EQ(unlimited_host.echo, host.echo);
    expect_same_statistics(unlimited.statistics(), analysis.statistics());
  }
}

// Past the classic capacities: more observations than raw slots, crowded bins
// of thousands (ties among them), bins past 2.00.
TEST(RunWithoutLimits, TakesWhatTheClassicRunCannotAndKeepsItsRules) {
  struct Case {
    const char* what;
    std::size_t observations;
    long last_bin;
    double spread;  // observations lie in [0, spread) on four decimals
  };
  const Case cases[] = {
      {"20 000 observations over the phase", 20000, 100, 1.0},
      {"thousands in each of five bins", 12000, 10, 0.05},
      {"just under a thousand in each of five bins, on four decimals", 4900, 5, 0.05},
      {"bins past 2.00", 6000, 350, 3.5},
  };
  std::mt19937_64 random(23);
  ArraysHost host;
  RunOptions options;
  options.limits = Limits::none;
  PhaseBinAnalysis analysis(host, options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.phase.clear();
    host.mag.clear();
    for (std::size_t j = 0; j < c.observations; ++j) {
      host.phase.push_back(
          std::round(1e4 * c.spread * static_cast<double>(random() % 1000000) / 1e6) / 1e4);
      host.mag.push_back(9.0 + static_cast<double>(random() % 40000) / 7919.0);
    }
    host.range = std::to_string(0.01 * static_cast<double>(c.last_bin));
    analysis.compute_run();
    expect_bins(analysis, classic_run(host.phase, host.mag, c.last_bin));
    EXPECT_EQ(std::count(host.listing.begin(), host.listing.end(), '\n'), c.last_bin + 1);
  }
}

TEST(RunWithoutLimits, TheClassicCapacitiesComeBackWithTheClassicRun) {
  ArraysHost host;
  host.phase.assign(5001, 0.5);
  host.mag.assign(5001, 12.0);
  RunOptions options;
  options.limits = Limits::none;
  PhaseBinAnalysis analysis(host, options);
  analysis.compute_run();
  EXPECT_EQ(analysis.bin_mag[50].value(), 12.0);

  const auto error = [&] {
    try {
      analysis.compute_run();
    } catch (const RunError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  host.range = "10000.01";
  EXPECT_EQ(error(), "the phase range ends at 10000.01, past the last bin, 10000.00");
  options.limits = Limits::classic;
  analysis.set_options(options);
  host.range = "1.0";
  EXPECT_EQ(error(), "the file holds more than 5000 observations, the most a run can take");
  EXPECT_EQ(analysis.raw_phase.slot_count(), 5001);
  EXPECT_EQ(analysis.bin_mag.slot_count(), 201);
}

}  // namespace
}  // namespace tessivar
