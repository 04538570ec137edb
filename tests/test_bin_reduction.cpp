// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "analysis/bin_reduction.h"
#include "analysis/run_error.h"

namespace tessivar {
namespace {

struct Entry {
  double phase;
  double mag;
};

// A fresh set of tables with the given window entries, all of weight 1.
class VelkSub : public ::testing::Test {
 protected:
  void fill(const std::vector<Entry>& entries, double center) {
    long i = 0;
    for (const Entry& e : entries) {
      ++i;
      t.win_phase[i] = e.phase;
      t.win_mag[i] = e.mag;
      t.win_weight[i] = 1.0;
    }
    t.win_count = static_cast<double>(i);
    t.bin_center = center;
  }
  BinReduction t;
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

TEST_F(VelkSub, EqualPhasesKeepTheirOrder) {
  // Folding 0.1 towards 0.7 gives 0.4; the other way round, 0.39999999999999997.
  fill({{0.5, 0.1}, {0.5, 0.7}}, 0.5);
  t.velk_sub();
  EXPECT_EQ(t.bin_mag[50].value(), 0.4);
  fill({{0.5, 0.7}, {0.5, 0.1}}, 0.5);
  t.velk_sub();
  EXPECT_EQ(t.bin_mag[50].value(), 0.39999999999999997);
}

// The procedure exactly as first written, on plain structs: the reference the
// faster sort inside velk_sub must match bit for bit, leftovers included.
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

TEST_F(VelkSub, MatchesTheLiteralExchangeSortOnRandomWindows) {
  std::mt19937 random(7);
  for (long n : {2L, 3L, 7L, 64L, 333L, 1000L}) {
    for (int distinct : {3, 1000000}) {  // many ties, and almost none
      SCOPED_TRACE(testing::Message() << n << " entries, " << distinct << " phases");
      std::vector<Entry> entries;
      std::vector<Triple> triples(1);
      for (long i = 0; i < n; ++i) {
        const double phase = 0.495 + 0.01 * static_cast<double>(random() % distinct) / distinct;
        const double mag = 9.0 + static_cast<double>(random() % 100000) / 7919.0;
        entries.push_back({phase, mag});
        triples.push_back({phase, mag, 1.0});
      }
      fill(entries, 0.5);
      t.velk_sub();
      EXPECT_EQ(t.bin_mag[50].value(), reference_velk(triples, n));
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
