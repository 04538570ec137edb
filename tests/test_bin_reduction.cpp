// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/data_line.h"
#include "analysis/run_error.h"
#include "support/recording_host.h"

namespace tessivar {
namespace {

struct Entry {
  double phase;
  double mag;
  double weight = 1.0;  // as a run selects every entry
};

// A fresh set of tables with the given window entries.
class VelkSub : public ::testing::Test {
 protected:
  void fill(const std::vector<Entry>& entries, double center) {
    long i = 0;
    for (const Entry& e : entries) {
      ++i;
      t.win_phase[i] = e.phase;
      t.win_mag[i] = e.mag;
      t.win_weight[i] = e.weight;
    }
    t.win_count = static_cast<double>(i);
    t.bin_center = center;
  }
  testing::RecordingHost host;
  PhaseBinAnalysis t{host};
};

TEST_F(VelkSub, WorkedExampleFoldsToTheExactDouble) {
  fill({{0.300, 12.0}, {0.302, 12.6}, {0.296, 12.3}}, 0.3);
  t.velk_sub();
  EXPECT_EQ(t.bin_mag[30].value(), 12.299999999999999);
  EXPECT_EQ(t.bin_phase[30].value(), 0.3);  // the sweep's phase, not the folded one
  EXPECT_EQ(t.win_count.value(), 1.0);
}

TEST_F(VelkSub, SmallCounts) {
  t.bin_mag[5] = 99.0;  // left by an earlier bin reduction
  fill({}, 0.05);
  t.velk_sub();
  EXPECT_EQ(t.bin_mag[5].value(), 99.0);
  EXPECT_TRUE(t.bin_phase[5].empty());

  fill({{0.05, 11.25}}, 0.05);
  t.velk_sub();
  EXPECT_EQ(t.bin_mag[5].value(), 11.25);

  fill({{0.05, 11.0}, {0.051, 12.0}}, 0.05);
  t.velk_sub();
  EXPECT_EQ(t.bin_mag[5].value(), 11.5);
}

TEST_F(VelkSub, FiveEntriesFoldOutsideInAndTheMiddleWaits) {
  // Pass 1 folds (1,5) and (2,4), keeps entry 3; pass 2 sorts the three
  // survivors by their folded phases (3, 3, 4.5) and folds the outer two;
  // pass 3 folds the weight-1 entry with the weight-4 one. That order rounds
  // to 0.34; summing and dividing would give 0.33999999999999997.
  fill({{1, 0.1}, {2, 0.2}, {3, 0.3}, {4, 0.4}, {8, 0.7}}, 0.0);
  t.velk_sub();
  EXPECT_EQ(t.bin_mag[0].value(), 0.34);
}

// Hand-worked windows whose mean rounds one way in the classic order of
// exchanges and folds and another way in any near miss of it.
struct Pinned {
  const char* what;
  std::vector<Entry> entries;
  double mag;
};
const Pinned pinned[] = {
    // Tied phases are never exchanged with each other: folding 0.1 towards 0.7
    // gives 0.4, the other way round 0.39999999999999997.
    {"two tied, in order", {{0.5, 0.1}, {0.5, 0.7}}, 0.4},
    {"two tied, the other order", {{0.5, 0.7}, {0.5, 0.1}}, 0.39999999999999997},
    // Only the exchange of 0.5 with the second 0.4 happens, leaving the tied
    // 0.4s in order; exchanging ties as well (>= for >) gives 0.29999999999999993.
    {"ties behind a larger phase", {{0.4, 0.1}, {0.5, 0.1}, {0.4, 0.7}}, 0.3},
    // Not a stable sort: [0.5a, 0.5b, 0.4] ends as [0.4, 0.5b, 0.5a]; keeping
    // 0.5a before 0.5b would give 0.13333333333333336.
    {"ties reordered by a third entry", {{0.5, 0.1}, {0.5, 0.2}, {0.4, 0.1}}, 0.13333333333333333},
    // r = 1 / (2 / 3 + 1) rounds to 0.6000000000000001; 3 / (2 + 3) would give 0.6.
    {"fold of weights 2 and 3", {{0.1, 0.0, 2.0}, {0.2, 1.0, 3.0}}, 0.6000000000000001},
    // Unit weights meet as 2 and 3 in the last fold: the mean 11.4 rounds up
    // there, where w_k / (w_i + w_k) would give 11.4 exactly.
    {"five entries, last fold 2 against 3",
     {{0.497, 10.6}, {0.499, 13.9}, {0.500, 11.2}, {0.503, 11.3}, {0.504, 10.0}},
     11.400000000000002},
};

TEST_F(VelkSub, PinnedWindowsRoundAsTheClassicOrderDoes) {
  for (const Pinned& p : pinned) {
    SCOPED_TRACE(p.what);
    fill(p.entries, 0.5);
    t.velk_sub();
    EXPECT_EQ(t.bin_mag[50].value(), p.mag) << "got " << shortest_number(t.bin_mag[50].value());
  }
}

// The procedure as its description states it, on plain structs, sharing no
// code with velk_sub: the exchange sort with its strict comparison, and
// r = 1 / (w_i / w_k + 1) in that order. It is checked against the
// hand-worked windows above before it judges anything.
struct Triple {
  double phase, mag, weight;
};
double reference_velk(std::vector<Triple> e /* 1-based: e[0] unused */, long n) {
  while (n > 1) {
    for (long i = 1; i <= n - 1; ++i)
      for (long j = i + 1; j <= n; ++j)
        if (e[i].phase > e[j].phase) std::swap(e[i], e[j]);
    long i = 1, k = n;
    for (;; ++i) {
      k = n - i + 1;
      if (i >= k) break;
      const double r = 1 / (e[i].weight / e[k].weight + 1);
      e[i].phase = e[i].phase + (e[k].phase - e[i].phase) * r;
      e[i].mag = e[i].mag + (e[k].mag - e[i].mag) * r;
      e[i].weight = e[i].weight + e[k].weight;
    }
    n = k == i ? i : i - 1;
  }
  return e[1].mag;
}

std::vector<Triple> triples_of(const std::vector<Entry>& entries) {
  std::vector<Triple> triples(1);
  for (const Entry& e : entries) triples.push_back({e.phase, e.mag, e.weight});
  return triples;
}

TEST(ReferenceVelk, ReproducesTheHandWorkedWindows) {
  for (const Pinned& p : pinned) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(reference_velk(triples_of(p.entries), static_cast<long>(p.entries.size())), p.mag);
  }
  const std::vector<Entry> worked = {{0.300, 12.0}, {0.302, 12.6}, {0.296, 12.3}};
  EXPECT_EQ(reference_velk(triples_of(worked), 3), 12.299999999999999);
}

TEST_F(VelkSub, MatchesTheReferenceOnRandomWindows) {
  std::mt19937 random(7);
  const auto check = [&](long n, int distinct) {
    std::vector<Entry> entries;
    for (long i = 0; i < n; ++i) {
      const double phase = 0.495 + 0.01 * static_cast<double>(random() % distinct) / distinct;
      const double mag = 9.0 + static_cast<double>(random() % 100000) / 7919.0;
      entries.push_back({phase, mag});
    }
    fill(entries, 0.5);
    t.velk_sub();
    return t.bin_mag[50].value() == reference_velk(triples_of(entries), n);
  };
  // Many small windows, where a near miss of the order or of the fold
  // changes a result often enough to be seen.
  int mismatches = 0;
  for (int w = 0; w < 3000; ++w) {
    const long n = 2 + static_cast<long>(random() % 11);
    const int distinct = 2 + static_cast<int>(random() % 6);
    if (!check(n, distinct)) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0) << "of 3000 small windows";
  for (long n : {2L, 3L, 7L, 64L, 333L, 1000L}) {
    for (int distinct : {3, 1000000}) {  // many ties, and almost none
      EXPECT_TRUE(check(n, distinct)) << n << " entries, " << distinct << " phases";
    }
  }
}

TEST_F(VelkSub, StoresAtTheRoundedBinSlot) {
  fill({{0.99, 10.0}}, 0.9900000000000007);
  t.velk_sub();
  EXPECT_EQ(t.bin_mag[99].value(), 10.0);
  EXPECT_EQ(t.bin_phase[99].value(), 0.9900000000000007);

  fill({{2.01, 10.0}}, 2.01);
  try {
    t.velk_sub();
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), ErrorNumber::capacity);
    EXPECT_STREQ(e.what(), "the bin at phase 2.01 is past the last bin, 2.00");
  }
}

TEST_F(VelkSub, MagnitudesWhoseDifferenceOverflowsAreAnOverflowError) {
  fill({{0.5, -1.7e308}, {0.5, 1.7e308}}, 0.5);
  try {
    t.velk_sub();
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), ErrorNumber::overflow);
    EXPECT_STREQ(e.what(),
                 "arithmetic overflow while averaging the bin at phase 0.50: its magnitudes are "
                 "too large to average in double precision");
  }
  EXPECT_TRUE(t.bin_mag[50].empty());

  fill({{0.5, 1.7e308}, {0.5, 1.7e308}}, 0.5);  // large but equal: no overflow
  t.velk_sub();
  EXPECT_EQ(t.bin_mag[50].value(), 1.7e308);
}

}  // namespace
}  // namespace tessivar
