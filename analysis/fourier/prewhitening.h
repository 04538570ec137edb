// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/fourier/amplitude_spectrum.h"

namespace tessivar {

struct PrewhitenOptions {
  std::optional<double> min_period;  // days; default 0.05
  std::optional<double> max_period;  // days; default half the time baseline
  double oversample = 10;            // spectrum step 1 / (oversample * baseline)
  std::size_t max_frequencies = 20;
  double snr = 4;             // a peak below this amplitude signal-to-noise ends the search
  double noise_window = 2;    // cycles per day: the noise is averaged over +-half of it
  bool keep_spectra = false;  // fill Prewhitening::spectra
  unsigned threads = 0;       // for the spectra; 0: by their size
  // Called before each peak is looked for with the frequencies found so far
  // and the most; returning false cancels.
  std::function<bool(std::size_t found, std::size_t most)> progress;
};

// m(t) = mean + sum_i A_i sin(2 pi f_i (t - epoch) + phi_i).
struct PrewhitenFrequency {
  double frequency = 0, frequency_err = 0;  // cycles per day
  double amplitude = 0, amplitude_err = 0;  // magnitudes
  double phase = 0, phase_err = 0;          // radians, phase in [0, 2 pi)
  double snr = 0;                           // amplitude over noise
  double noise = 0;  // mean amplitude of the final residuals' spectrum around it
  // "" or how it combines frequencies found before it within 1 / T:
  // "2f1", "f1+f2", "f2-f1" (numbers from 1, in the order found).
  std::string combination;
};

struct Prewhitening {
  bool cancelled = false;  // the progress callback stopped it: nothing else is filled
  double epoch = 0;        // the phases' zero point: the observations' mean time
  double baseline = 0;     // T, days from the first observation to the last
  double mean = 0;
  double rms = 0;    // of the final residuals, unweighted
  double sigma = 0;  // their weighted rms, for the analytic errors
  bool weighted = false;
  std::size_t observations = 0;
  double f_min = 0, f_max = 0, step = 0;        // the spectra's grid
  std::vector<PrewhitenFrequency> frequencies;  // in the order found
  std::vector<double> residuals;                // observations less the final model
  // With keep_spectra: spectra[k] is the residual spectrum after k frequencies.
  std::vector<AmplitudeSpectrum> spectra;
  // The peak that ended the search (frequency 0 when another limit did).
  PrewhitenFrequency rejected;
};

// Finds the highest peak of the residual amplitude spectrum, fits every
// frequency found so far and the new one together by Levenberg-Marquardt
// (frequencies, amplitudes and phases), and keeps the new one while its
// amplitude is at least snr times the noise (Breger et al. 1993): the mean
// amplitude of the residual spectrum, after the joint fit, within
// noise_window / 2 of it. Errors are Montgomery & O'Donoghue's (1999):
// sigma(f) = sqrt(6 / N) sigma / (pi T A), sigma(A) = sqrt(2 / N) sigma,
// sigma(phi) = sigma(A) / A. Bad input is a RunError, as for fit_fourier().
Prewhitening prewhiten(const std::vector<double>& time, const std::vector<double>& mag,
                       const std::vector<double>& mag_err, const PrewhitenOptions& options);

// The model at time t.
double prewhitening_value(const Prewhitening& result, double t);

}  // namespace tessivar
