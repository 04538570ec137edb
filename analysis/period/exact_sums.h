// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace tessivar::period_search {

// The generalised Lomb-Scargle sums at f0 + k * step for k < count, in double
// precision: out[6 k + q] for q = 0..5 is the sum over the n observations of
// w cos, w sin, w cos 2x, w sin 2x / 2, w y cos and w y sin, x = 2 pi f t.
// n is a whole number of eights (pad with observations of no weight). The
// same numbers whatever the build's optimisation: nothing is fused.
void exact_sums(const double* t, const double* w, const double* y, std::size_t n, double f0,
                double step, std::size_t count, double* out);

}  // namespace tessivar::period_search
