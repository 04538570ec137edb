// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "analysis/compute_run.h"
#include "analysis/run_error.h"
#include "analysis/working_tables.h"
#include "support/recording_host.h"

namespace tessivar {
namespace {

TEST(Cell, EmptyComputesAsZeroAndStaysEmptyWhenCopied) {
  const Cell empty;
  EXPECT_TRUE(empty.empty());
  // An empty cell takes part in sums and comparisons as 0, so it is empty() that tells it from a
  // written 0.
  EXPECT_EQ(empty + 1.0, 1.0);
  EXPECT_LT(empty, 0.005);
  // A copy that went through the number would come out as a written 0 and lose the empty state.
  const Cell copy = empty;
  EXPECT_TRUE(copy.empty());
  const Cell zero = 0.0;
  EXPECT_FALSE(zero.empty());
}

TEST(SlotIndexRule, RoundsHalfToEven) {
  struct Case {
    double index;
    long slot;
  };
  // A tie goes to the even slot: 2.5 to 2, 3.5 to 4, -0.5 to 0. The last two are whole numbers
  // with rounding noise above them and must not move up a slot.
  const Case cases[] = {
      {2.5, 2},
      {3.5, 4},
      {0.5, 0},
      {1.5, 2},
      {-0.5, 0},
      {4.49, 4},
      {4.51, 5},
      {199.5, 200},
      {99.00000000000007, 99},
      {100.0 * 0.2900000000000001, 29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(round_to_slot(c.index), c.slot);
  }
  // A long cannot hold this value and casting it would be undefined, so the result is empty.
  EXPECT_FALSE(round_to_slot(1e300));
  EXPECT_FALSE(round_to_slot(-1e300));
}

TEST(Table, UnwrittenSlotIsEmptyAndEmptyIndexIsSlotZero) {
  Table t("t", 5);
  EXPECT_TRUE(t[3].empty());
  t[0] = 7.0;
  // The empty index counts as 0, so this reads the 7.0 written above.
  EXPECT_EQ(t[Cell{}].value(), 7.0);
  t[Cell{2.5}] = 1.0;  // rounds to slot 2
  EXPECT_EQ(t[2].value(), 1.0);
}

TEST(Table, IndexOutsideTheSlotsIsAnErrorAndTouchesNothing) {
  testing::RecordingHost host;
  PhaseBinAnalysis tables{host};
  struct Case {
    const char* what;
    std::function<void()> access;
    std::string message;
  };
  // The accesses are lambdas so that each one runs inside the try below. The message gives the
  // rounded index: -0.51 becomes -1, and 200.5000001 becomes 201, one past the last slot.
  const Case cases[] = {
      {"raw 5001", [&] { tables.raw_phase[5001] = 1.0; },
       "index 5001 is outside raw_phase (slots 0 to 5000)"},
      {"window 1001", [&] { (void)tables.win_mag[1001]; },
       "index 1001 is outside win_mag (slots 0 to 1000)"},
      {"result 201", [&] { tables.bin_mag[201] = 1.0; },
       "index 201 is outside bin_mag (slots 0 to 200)"},
      {"below 0", [&] { (void)tables.raw_mag[-1]; },
       "index -1 is outside raw_mag (slots 0 to 5000)"},
      {"rounds below 0", [&] { (void)tables.bin_phase[Cell{-0.51}]; },
       "index -1 is outside bin_phase (slots 0 to 200)"},
      {"rounds to 201", [&] { (void)tables.bin_phase[Cell{200.5000001}]; },
       "index 201 is outside bin_phase (slots 0 to 200)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.access();
      ADD_FAILURE() << "no index error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), ErrorNumber::capacity);
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // The last slots are valid.
  tables.raw_phase[5000] = 1.0;
  tables.win_weight[1000] = 1.0;
  tables.bin_mag[Cell{200.5}] = 1.0;  // 200.5 rounds to even: 200
  EXPECT_EQ(tables.bin_mag[200].value(), 1.0);
}

}  // namespace
}  // namespace tessivar
