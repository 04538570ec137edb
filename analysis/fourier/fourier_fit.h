// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace tessivar {

// A truncated Fourier series at one period:
//   m(t) = A0 + sum_k a_k cos(2 pi k (t - epoch) / P) + b_k sin(2 pi k (t - epoch) / P)
//        = A0 + sum_k A_k sin(2 pi k (t - epoch) / P + phi_k),
// the sine form of Simon & Lee (1981), so phi_k = atan2(a_k, b_k) in [0, 2 pi).
struct FourierFitOptions {
  double period = 0;            // days, above 0
  std::optional<double> epoch;  // the phases' zero point; default: the first observation's time
  std::size_t nterms = 0;       // harmonics; 0: chosen by the Bayesian information criterion
  std::size_t max_nterms = 10;  // the most the criterion may choose
  bool refine = false;          // fit the period too (Levenberg-Marquardt)
};

struct Harmonic {
  double amplitude = 0, amplitude_err = 0;  // magnitudes
  double phase = 0, phase_err = 0;          // radians, phase in [0, 2 pi)
};

struct ValueError {
  double value = 0, error = 0;  // NaN both when the fit has too few harmonics
};

struct FourierFit {
  double period = 0;
  double period_err = 0;  // 0 unless refined
  bool refined = false;
  double epoch = 0;
  bool weighted = false;  // by 1 / error^2
  std::size_t observations = 0;
  std::size_t nterms = 0;
  bool nterms_chosen = false;  // by the criterion rather than given
  // A0, then a_k and b_k for k = 1..K, as in the cosine-sine form above.
  std::vector<double> coefficients;
  ValueError mean;
  std::vector<Harmonic> harmonics;
  // R_k1 = A_k / A_1, phi_k1 = phi_k - k phi_1 reduced to [0, 2 pi).
  ValueError r21, r31, phi21, phi31;
  double peak_to_peak = 0;  // magnitudes, of the model over a cycle
  // Maximum light is the least magnitude. Each epoch is the one nearest the
  // observations' mean time; its error is phi_1's as a time.
  ValueError epoch_max, epoch_min;
  double rms = 0;  // of the residuals, unweighted
  // Weighted rms of the residuals, the sigma of the analytic errors.
  double sigma = 0;
  // The criterion for K = 1..: N ln(chi^2 / N) + (2K + 1) ln N.
  std::vector<double> bic;
  std::vector<double> residuals;  // the magnitudes less the model, as fourier_residuals()
};

// Fits the series to times (days), magnitudes and errors (empty: equal
// weights; else every error must be finite and above 0). Errors of the
// amplitudes and phases are those of Montgomery & O'Donoghue (1999):
// sigma(A) = sqrt(2 / N) sigma, sigma(phi) = sigma(A) / A, with sigma the
// residuals' weighted rms; the refined period's error is the fit's covariance
// scaled by chi^2 / (N - p). Too few observations for K harmonics (at least
// 2K + 2) is a RunError.
FourierFit fit_fourier(const std::vector<double>& time, const std::vector<double>& mag,
                       const std::vector<double>& mag_err, const FourierFitOptions& options);

// The model at time t.
double fourier_value(const FourierFit& fit, double t);

// The model over one cycle of a fold with the given period and epoch, at
// phases 0, 1/n, ..., (n - 1)/n: the values, in that order.
std::vector<double> fourier_cycle(const FourierFit& fit, double period, double epoch,
                                  std::size_t n);

// mag minus the model at each time.
std::vector<double> fourier_residuals(const FourierFit& fit, const std::vector<double>& time,
                                      const std::vector<double>& mag);

// The cosine-sine design matrix at one period, n x (2K + 1), row-major:
// 1, cos(2 pi k x), sin(2 pi k x) with x = (t - epoch) / period.
std::vector<double> fourier_design(const std::vector<double>& time, double period, double epoch,
                                   std::size_t nterms);

}  // namespace tessivar
