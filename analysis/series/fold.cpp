// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/fold.h"

#include <cmath>
#include <limits>

namespace tessivar {

// Places a time within its cycle and tells which periods can be used for that.
double fold_phase(double time, double period, double epoch) {
  const double x = (time - epoch) / period;
  if (!std::isfinite(x)) return std::numeric_limits<double>::quiet_NaN();
  // floor() also serves times before the epoch: x = -0.25 gives -0.25 + 1 = 0.75.
  const double phase = x - std::floor(x);
  return phase == 1.0 ? 0.0 : phase;
}

bool valid_period(double period) { return std::isfinite(period) && period > 0.0; }

}  // namespace tessivar
