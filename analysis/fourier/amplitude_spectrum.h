// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

namespace tessivar {

// Amplitudes of the discrete Fourier transform at f_min + i * step (cycles per
// day), i < count: A(f) = 2 |sum w r exp(-2 pi i f t)| / sum w, with r the
// values less their weighted mean; a sinusoid of amplitude A shows as a peak
// of height near A. Weights empty: all 1.
struct AmplitudeSpectrum {
  double f_min = 0;
  double step = 0;
  std::vector<double> amplitude;
  double frequency(std::size_t i) const { return f_min + step * static_cast<double>(i); }
};

// threads 0: one for a small spectrum, every core for a large one.
AmplitudeSpectrum amplitude_spectrum(const std::vector<double>& time,
                                     const std::vector<double>& value,
                                     const std::vector<double>& weight, double f_min, double step,
                                     std::size_t count, unsigned threads = 0);

// The same spectrum by a non-uniform FFT where the direct sums would be
// large (more than fast_spectrum_terms observations times frequencies), else
// exactly as amplitude_spectrum(). error is a bound on |A - exact A| at any
// frequency (0 for the direct sums).
struct ApproximateSpectrum {
  AmplitudeSpectrum spectrum;
  double error = 0;
};
constexpr double fast_spectrum_terms = 1e8;
ApproximateSpectrum fast_amplitude_spectrum(const std::vector<double>& time,
                                            const std::vector<double>& value,
                                            const std::vector<double>& weight, double f_min,
                                            double step, std::size_t count, unsigned threads = 0);

// Amplitudes at grid indices first..last (inclusive) of the grid f_min + i * step,
// bit for bit what amplitude_spectrum() gives there over the whole grid (the
// rotations from the start of their block: up to 256 steps an observation),
// or with summed, each frequency's sums taken straight from the times
// (one cosine and sine an observation and frequency: cheaper for a few
// frequencies, and as exact, but not to the same bits).
std::vector<double> exact_amplitudes(const std::vector<double>& time,
                                     const std::vector<double>& value,
                                     const std::vector<double>& weight, double f_min, double step,
                                     std::size_t first, std::size_t last, bool summed = false);

}  // namespace tessivar
