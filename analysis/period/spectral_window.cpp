// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The spectral window: the periodogram the sampling alone would make of a
// pure sinusoid, whose side peaks are where its aliases fall.
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/period/model.h"

namespace tessivar::period_search {

std::vector<double> spectral_window(const std::vector<Prepared>& bands, const FrequencyGrid& grid) {
  double total = 0;
  for (const Prepared& p : bands) total += p.weight_sum;
  std::vector<double> re(grid.count, 0.0), im(grid.count, 0.0);
  // Each observation's phasor turned by its grid step, seeded afresh every
  // block so that the rounding of the turns does not build up.
  constexpr std::size_t block = 1024;
  for (const Prepared& p : bands) {
    const double share = p.weight_sum / total;
    for (std::size_t i = 0; i < p.t.size(); ++i) {
      const double w = p.w[i] * share, t = p.t[i];
      const double sc = std::cos(two_pi * grid.step * t), ss = std::sin(two_pi * grid.step * t);
      for (std::size_t k0 = 0; k0 < grid.count; k0 += block) {
        const double phase = two_pi * grid.at(k0) * t;
        double c = std::cos(phase), s = std::sin(phase);
        const std::size_t end = std::min(grid.count, k0 + block);
        for (std::size_t k = k0; k < end; ++k) {
          re[k] += w * c;
          im[k] += w * s;
          const double cn = c * sc - s * ss;
          s = s * sc + c * ss;
          c = cn;
        }
      }
    }
  }
  for (std::size_t k = 0; k < grid.count; ++k) re[k] = re[k] * re[k] + im[k] * im[k];
  return re;
}

}  // namespace tessivar::period_search
