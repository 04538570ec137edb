// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace tessivar {

// Trigonometric sums on a uniform frequency grid by a type-1 non-uniform FFT:
//
//   sum_j s_j exp(2 pi i h f_k t_j),  f_k = f0 + k df, k = 0..M-1, h = 1..H.
//
// Each harmonic h is one transform of the points x_j = 2 pi h df t_j (mod 2 pi)
// to the modes k - M/2: the strengths are spread onto an oversampled uniform
// grid with the "exponential of semicircle" kernel exp(beta (sqrt(1 - z^2) - 1)),
// transformed by FFTW, and divided by the kernel's Fourier transform. Cost
// O(N w + n log n) per harmonic, with a kernel w grid points wide and n 1.25
// or 2 times M; memory O(N + M). Reference: A. H. Barnett, J. Magland and L. af
// Klinteberg, "A parallel nonuniform fast Fourier transform library based on
// an 'exponential of semicircle' kernel", SIAM J. Sci. Comput. 41 (2019) C479.
//
// Times need no particular origin: the phases h f0 t_j and h df t_j are
// formed with error-free products and reduced to a turn before anything else,
// so times near 2.46e6 with a far outlier keep the accuracy of times near zero.
// Each sum is within about tolerance * sum_j |s_j| of the exact sum of the given
// numbers. Results do not depend on the thread count: the points are split
// over grid segments that do not depend on it, and each sum is always formed
// in the same order.
struct NufftOptions {
  double tolerance = 1e-9;  // relative to sum_j |s_j|; 1e-14 to 1e-1
  unsigned threads = 1;     // 0: every core
};

struct NufftGrid {
  double f0 = 0;  // cycles per unit of time
  double df = 0;  // > 0
  std::size_t count = 0;
};

// One set of strengths and how many harmonics of each grid frequency it needs.
struct NufftStrengths {
  std::span<const std::complex<double>> s;  // one per time
  unsigned harmonics = 1;
};

// The sums for each set of strengths, in the order given: result[i] holds
// harmonics * count values, harmonic h's at (h - 1) * count + k. Sets that
// share a harmonic share its spreading. Non-finite input is the caller's to
// rule out.
std::vector<std::vector<std::complex<double>>> nufft_sums(std::span<const double> t,
                                                          std::span<const NufftStrengths> sets,
                                                          const NufftGrid& grid,
                                                          const NufftOptions& options = {});

// About how long nufft_sums() takes on one core, in nanoseconds, for this
// many points, spreads (the harmonics summed over the sets) and frequencies:
// what a caller weighs against a direct sweep.
double nufft_cost(std::size_t points, std::size_t spreads, std::size_t count, double tolerance);

// What a least-squares fit of `terms` harmonics plus a mean needs at every
// grid frequency, for weights w and values y: W_h = sum_j w_j exp(2 pi i h f t_j)
// for h = 1..2 terms (the cross products of the harmonics) and
// Y_h = sum_j w_j y_j exp(2 pi i h f t_j) for h = 1..terms. The real part of
// a sum is its cosine sum, the imaginary part its sine sum.
struct HarmonicGridSums {
  std::size_t count = 0;                    // grid frequencies
  std::vector<std::complex<double>> w, wy;  // harmonic h's at (h - 1) * count + k
  std::complex<double> w_at(unsigned h, std::size_t k) const { return w[(h - 1) * count + k]; }
  std::complex<double> wy_at(unsigned h, std::size_t k) const { return wy[(h - 1) * count + k]; }
};
HarmonicGridSums harmonic_grid_sums(std::span<const double> t, std::span<const double> w,
                                    std::span<const double> y, const NufftGrid& grid,
                                    unsigned terms, const NufftOptions& options = {});

// The same sums by the direct definition, in long double: the reference
// the transform is checked against.
std::vector<std::complex<double>> direct_sums(std::span<const double> t,
                                              std::span<const std::complex<double>> s,
                                              const NufftGrid& grid, unsigned harmonics);

}  // namespace tessivar
