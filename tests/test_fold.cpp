// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/fold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessivar {
namespace {

// Checks folding on single values: fold_phase must return a phase from 0 up to but not including
// 1, and NaN when the cycle count is not finite. Phases are compared for exact equality, so a
// change in rounding fails too.
TEST(Fold, PhaseIsTheFractionOfCyclesSinceTheEpoch) {
  struct Case {
    const char* what;
    double time, period, epoch, phase;
  };
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Near 2450000 adjacent doubles are about 4.7e-10 apart, so subtracting 1e-11 leaves the epoch
  // itself and phase 0. For -tiny, the floor is -1 and -tiny + 1 rounds to 1.0, which must wrap to
  // 0.
  const Case cases[] = {
      {"at the epoch", 2450000.5, 0.5, 2450000.5, 0.0},
      {"a quarter cycle on", 2450000.625, 0.5, 2450000.5, 0.25},
      {"whole cycles on", 2450010.5, 0.5, 2450000.5, 0.0},
      {"before the epoch: negative x", 2450000.375, 0.5, 2450000.5, 0.75},
      {"negative x, several cycles back", -2.25, 1.0, 0.0, 0.75},
      {"a tiny negative x rounds to 1.0, which is 0.0", -tiny, 1.0, 0.0, 0.0},
      {"a step below the precision of the time is no step", 2450000.5 - 1e-11, 3.0, 2450000.5, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double phase = fold_phase(c.time, c.period, c.epoch);
    EXPECT_EQ(phase, c.phase);
    EXPECT_GE(phase, 0.0);
    EXPECT_LT(phase, 1.0);
  }
  // The formula itself, in double precision: (t - E) / P, then x - floor(x).
  const double x = (2451234.5678 - 2450000.1234) / 0.3712345;
  EXPECT_EQ(fold_phase(2451234.5678, 0.3712345, 2450000.1234), x - std::floor(x));
}

TEST(Fold, NonFiniteCyclesGiveNaN) {
  // The difference, 2e308, exceeds the largest double and becomes infinity; infinity less its own
  // floor is NaN.
  EXPECT_TRUE(std::isnan(fold_phase(1e308, 1e-300, -1e308)));
  EXPECT_TRUE(valid_period(0.5));
  for (const double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(valid_period(bad)) << bad;
  }
}

}  // namespace
}  // namespace tessivar
