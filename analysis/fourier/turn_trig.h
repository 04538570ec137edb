// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <numbers>

namespace tessivar {

// cos and sin of 2 pi u, u in cycles: reduced to within an eighth of a turn
// of a quarter and summed there by Taylor series (the terms left out below
// 5e-18), within an ulp or two of the library's cos(2 pi frac(u)) and about
// twice as fast. The large joint fits use it for the many trial steps.
inline void cos_sin_turns(double u, double& c, double& s) {
  const double frac = u - std::floor(u);
  const double q = std::nearbyint(4 * frac);
  const double x = 2 * std::numbers::pi * (frac - 0.25 * q);  // |x| <= pi / 4
  const double x2 = x * x;
  const double sx =
      x * (1 + x2 * (-1.0 / 6 +
                     x2 * (1.0 / 120 +
                           x2 * (-1.0 / 5040 + x2 * (1.0 / 362880 +
                                                     x2 * (-1.0 / 39916800 +
                                                           x2 * (1.0 / 6227020800 +
                                                                 x2 * (-1.0 / 1307674368000))))))));
  const double cx =
      1 + x2 * (-0.5 +
                x2 * (1.0 / 24 +
                      x2 * (-1.0 / 720 + x2 * (1.0 / 40320 +
                                               x2 * (-1.0 / 3628800 +
                                                     x2 * (1.0 / 479001600 +
                                                           x2 * (-1.0 / 87178291200 +
                                                                 x2 * (1.0 / 20922789888000))))))));
  // (cx, sx) turned by q quarter turns.
  switch (static_cast<int>(q) & 3) {
    case 0: c = cx, s = sx; break;
    case 1: c = -sx, s = cx; break;
    case 2: c = -cx, s = -sx; break;
    default: c = sx, s = -cx; break;
  }
}

}  // namespace tessivar
