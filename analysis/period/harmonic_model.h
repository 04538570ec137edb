// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tessivar {

// A light-curve model at one trial frequency f, fitted by weighted least
// squares to one band or several at once: per band a mean of its own, a
// truncated Fourier series in harmonics 1..base of f that every band shares
// (the shape), and per band band harmonics of its own. Ridge penalties keep
// the fit from chasing noise with ~50 points: shape_penalty on every harmonic
// from the second up, and band_penalty on the bands' own terms when there is
// a shared shape, which pushes what the bands have in common into it. A
// penalty is relative to the weight of the observations its terms see, so
// 1 halves an unpenalised amplitude and 0 leaves it free.
//
// base 0 and band 1 without penalties is the generalised Lomb-Scargle
// periodogram in each band; one band with base K is its K-harmonic form.
struct HarmonicTerms {
  int base = 0;
  int band = 1;
  double shape_penalty = 0;
  double band_penalty = 0;
  int harmonics() const { return base > band ? base : band; }
  // Free parameters beyond the bands' means.
  std::size_t parameters(std::size_t bands) const {
    return 2 * static_cast<std::size_t>(base) + 2 * static_cast<std::size_t>(band) * bands;
  }
};

// One band's constants for the fit: the sum of its weights and of w y^2, with
// the weights of every band together summing to one and y about the band's
// weighted mean.
struct FitBand {
  double weight = 0;
  double yy = 0;
};

// Evaluates the model from each band's harmonic sums (the records
// HarmonicSums holds, of at least terms.harmonics() harmonics). The power is
// the relative reduction of the penalised chi-square against each band's
// mean alone, in [0, 1]. Holds its working space: one per thread.
class HarmonicFit {
 public:
  HarmonicFit(const HarmonicTerms& terms, std::vector<FitBand> bands, int record_harmonics);
  double power(std::span<const double* const> records);
  // The power at four frequencies at once, for the models of fixed size that
  // the search uses most: each band's records interleaved, value i of
  // frequency l at [4 i + l]. False, filling nothing, for other models. Equal
  // to power() to rounding, not bit for bit: for a grid, never for a peak.
  bool powers4(std::span<const double* const> interleaved, double* out) const;
  // Whether powers4() takes this model.
  static bool has_powers4(const HarmonicTerms& terms);

 private:
  HarmonicTerms terms_;
  std::vector<FitBand> bands_;
  int h_ = 0;  // harmonics in a record
  double yy_total_ = 0, weight_total_ = 0;
  // A band's own terms (its mean first) and the shared ones, as indices of the
  // band's basis: 0 the mean, 2h - 1 and 2h the cos and sin of harmonic h.
  std::vector<std::size_t> own_, base_;
  std::vector<double> gram_, y_, c_, s_, a_, ab_, r_, schur_, rhs_, x_;
};

// The probability that noise alone gives a best peak of this power or more
// somewhere up to f_max: Baluev's (2008) bound for the single-sinusoid
// periodogram, and its extension to d free parameters for the others (each
// frequency's chi-square reduction beta-distributed with d / 2 and
// (N - bands - d) / 2 degrees of freedom, the peaks of harmonic h as narrow
// as at h times the frequency). n: observations; time_spread: the weighted
// standard deviation of their times; mean_harmonic_sq: the mean of h^2 over
// the free harmonic terms.
double false_alarm(double power, std::size_t n, std::size_t bands, std::size_t parameters,
                   double f_max, double time_spread, double mean_harmonic_sq);

}  // namespace tessivar
