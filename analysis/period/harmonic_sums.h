// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tessivar {

// The weighted trigonometric sums a harmonic model needs at one frequency f,
// with x = 2 pi f t: for m = 1..2H, cos[m - 1] = sum w cos(m x) and sin[m - 1]
// = sum w sin(m x); for h = 1..H, y_cos[h - 1] = sum w y cos(h x) and
// y_sin[h - 1] = sum w y sin(h x). Products of harmonics up to H reduce to
// single harmonics up to 2H, so these are every sum a fit of H harmonics uses.
// Every trigonometric sum of the periodogram is made here, so that a faster
// way of making them replaces this one place.
struct HarmonicSums {
  int harmonics = 0;  // H
  std::size_t count = 0;
  // Per frequency a record of 6 H numbers: cos (2H), sin (2H), y_cos (H), y_sin (H).
  std::vector<double> data;
  std::size_t record() const { return 6 * static_cast<std::size_t>(harmonics); }
  const double* at(std::size_t k) const { return data.data() + k * record(); }
};

// One band's observations for the sums: times about a reference, weights and
// the weights times the magnitudes (about their weighted mean). step_cos and
// step_sin, when not empty, are step_rotation()'s for the step the sums are
// asked for: a caller that asks often for one step makes them once.
struct SumInputs {
  std::span<const double> t, w, wy;
  std::span<const double> step_cos = {}, step_sin = {};
};

// Each observation's cos and sin of 2 pi step t, reduced as the sums reduce it.
void step_rotation(std::span<const double> t, double step, std::vector<double>& cos_out,
                   std::vector<double>& sin_out);

// The sums at f0 + k * step for k = 0..count-1. Exact cosines and sines seed
// each run of at most 4096 frequencies, which then advance by rotation.
void harmonic_sums(const SumInputs& band, int harmonics, double f0, double step, std::size_t count,
                   HarmonicSums& out);

}  // namespace tessivar
