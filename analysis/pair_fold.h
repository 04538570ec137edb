// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

namespace tessivar {

// One step of the classic pairwise mean of a bin's window: the entries i and
// k folded into one, each weighing as many observations as it stands for.
// The classic run and the binning of any width both take it, so that both
// round alike, step for step.
struct FoldedPair {
  double phase;
  double mag;
  double weight;
};

// The overflow error of a fold in the bin at center.
[[noreturn]] void throw_fold_overflow(double center);

inline FoldedPair fold_pair(double phase_i, double mag_i, double weight_i, double phase_k,
                            double mag_k, double weight_k, double center) {
  const double r = 1.0 / (weight_i / weight_k + 1.0);
  const double folded_phase = phase_i + (phase_k - phase_i) * r;
  const double folded_mag = mag_i + (mag_k - mag_i) * r;
  if (!std::isfinite(folded_phase) || !std::isfinite(folded_mag)) throw_fold_overflow(center);
  return {folded_phase, folded_mag, weight_i + weight_k};
}

}  // namespace tessivar
