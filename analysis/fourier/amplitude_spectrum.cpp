// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/amplitude_spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <system_error>
#include <thread>

#include "analysis/period/nufft.h"
#include "analysis/period/usable_cpus.h"

namespace tessivar {
namespace {

// Projects weighted, mean-subtracted values onto a cosine and a sine at each frequency of a
// regular grid and turns the two sums into an amplitude. Where there is data to sum, centred_of
// first supplies the residuals, the earliest time and the scale factor. The direct sums then go
// through spectrum_part, which amplitude_spectrum may spread over threads and exact_amplitudes
// runs on a short stretch; both start it on a multiple of reseed, which is what makes their
// results agree to the bit. For large inputs fast_amplitude_spectrum replaces the direct sums by a
// non-uniform FFT and reports an error bound with them.
constexpr double two_pi = 2 * std::numbers::pi;

// Each observation's phase is stepped from one frequency to the next by a
// rotation, and set afresh from its time every reseed frequencies so that the
// rounding of the rotations cannot add up.
constexpr std::size_t reseed = 256;

// Fills out[0] to out[end - begin - 1], where out[0] belongs to grid index begin. begin must be a
// multiple of reseed, or the rotations restart at other indices and the rounding differs from that
// of the whole grid.
void spectrum_part(const std::vector<double>& time, const std::vector<double>& centred,
                   const std::vector<double>& weight, double t0, double f_min, double step,
                   std::size_t begin, std::size_t end, double norm, double* out) {
  std::vector<double> re(end - begin), im(end - begin);
  for (std::size_t i = 0; i < time.size(); ++i) {
    const double tau = time[i] - t0;
    const double y = weight.empty() ? centred[i] : weight[i] * centred[i];
    const double turn = step * tau;
    // Whole turns are dropped before the multiplication by 2 pi, so the angle stays within one
    // turn however long the time span. 12.25 turns become 0.25, and with floor -0.25 becomes 0.75,
    // the same angle.
    const double turn_frac = turn - std::floor(turn);
    const double cd = std::cos(two_pi * turn_frac), sd = std::sin(two_pi * turn_frac);
    for (std::size_t block = begin; block < end; block += reseed) {
      // Taken from the absolute grid index, not from where the previous block ended, so a block
      // gives the same values whichever call or thread computes it.
      const double x = (f_min + step * static_cast<double>(block)) * tau;
      const double frac = x - std::floor(x);
      double c = std::cos(two_pi * frac), s = std::sin(two_pi * frac);
      const std::size_t stop = std::min(end, block + reseed);
      for (std::size_t j = block; j < stop; ++j) {
        re[j - begin] += y * c;
        im[j - begin] += y * s;
        // Angle addition turns (c, s) by one frequency step. The new cosine waits in next_c
        // because the sine on the next line still needs the old one.
        const double next_c = c * cd - s * sd;
        s = s * cd + c * sd;
        c = next_c;
      }
    }
  }
  // The sine sum has the opposite sign to that of exp(-2 pi i f t), which hypot does not see.
  for (std::size_t j = begin; j < end; ++j)
    out[j - begin] = norm * std::hypot(re[j - begin], im[j - begin]);
}

// The values less their weighted mean, the earliest time and 2 / sum w.
struct Centred {
  std::vector<double> value;
  double t0 = 0, norm = 0;
};

// Reads time.front(), so time must not be empty; the callers return before that. With values 1 and
// 4 and weights 3 and 1, the mean is 7 / 4 = 1.75, the residuals are -0.75 and 2.25, and norm is 2
// / 4 = 0.5. The residuals are stored without their weights, which are applied when summing.
Centred centred_of(const std::vector<double>& time, const std::vector<double>& value,
                   const std::vector<double>& weight) {
  double sum_w = 0, sum_wy = 0, t0 = time.front();
  for (std::size_t i = 0; i < time.size(); ++i) {
    const double w = weight.empty() ? 1.0 : weight[i];
    sum_w += w;
    sum_wy += w * value[i];
    // The times need not be sorted. Counting from the earliest shifts every phase alike, which
    // leaves the amplitudes as they are and keeps the products with frequency small.
    t0 = std::min(t0, time[i]);
  }
  const double mean = sum_wy / sum_w;
  Centred out;
  out.value.resize(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) out.value[i] = value[i] - mean;
  out.t0 = t0;
  out.norm = 2 / sum_w;
  return out;
}

}  // namespace

AmplitudeSpectrum amplitude_spectrum(const std::vector<double>& time,
                                     const std::vector<double>& value,
                                     const std::vector<double>& weight, double f_min, double step,
                                     std::size_t count, unsigned threads) {
  AmplitudeSpectrum out;
  out.f_min = f_min;
  out.step = step;
  out.amplitude.assign(count, 0.0);
  if (time.empty() || count == 0) return out;
  const Centred c = centred_of(time, value, weight);
  const std::vector<double>& centred = c.value;
  const double t0 = c.t0;

  const double work = static_cast<double>(time.size()) * static_cast<double>(count);
  unsigned parts = threads;
  if (parts == 0) parts = work < 2e6 ? 1 : usable_cpus();
  // No more parts than frequencies, also when the caller asked for more threads.
  parts = static_cast<unsigned>(std::min<std::size_t>(parts, count));
  const double norm = c.norm;
  if (parts <= 1) {
    spectrum_part(time, centred, weight, t0, f_min, step, 0, count, norm, out.amplitude.data());
    return out;
  }
  {
    std::vector<std::jthread> pool;
    // Parts of whole reseed blocks: the same sums whatever the number of threads.
    const std::size_t blocks = (count + reseed - 1) / reseed;
    // Rounded up to whole blocks, so fewer parts than asked may result: 1000 frequencies are 4
    // blocks, and for 3 parts a chunk is 2 blocks or 512 frequencies, which makes two parts.
    const std::size_t chunk = (blocks + parts - 1) / parts * reseed;
    for (std::size_t begin = 0; begin < count; begin += chunk) {
      // begin is captured by value because the loop changes it while earlier parts still run. Each
      // part writes only its own stretch of amplitude, so no lock is needed.
      const auto part = [&, begin] {
        spectrum_part(time, centred, weight, t0, f_min, step, begin, std::min(count, begin + chunk),
                      norm, out.amplitude.data() + begin);
      };
      try {
        pool.emplace_back(part);
      } catch (const std::system_error&) {
        part();  // no thread to be had (a process's limit): this one does the part
      }
    }
  }  // joined here, before out leaves
  return out;
}

std::vector<double> exact_amplitudes(const std::vector<double>& time,
                                     const std::vector<double>& value,
                                     const std::vector<double>& weight, double f_min, double step,
                                     std::size_t first, std::size_t last, bool summed) {
  // A reversed range gives an empty vector; a series without observations gives a zero for each
  // index asked.
  if (time.empty() || last < first) return std::vector<double>(last < first ? 0 : last - first + 1);
  const Centred c = centred_of(time, value, weight);
  if (summed) {
    std::vector<double> out;
    for (std::size_t j = first; j <= last; ++j) {
      const double f = f_min + step * static_cast<double>(j);
      double re = 0, im = 0;
      for (std::size_t i = 0; i < time.size(); ++i) {
        const double y = weight.empty() ? c.value[i] : weight[i] * c.value[i];
        const double x = f * (time[i] - c.t0);
        const double a = two_pi * (x - std::floor(x));
        re += y * std::cos(a);
        im += y * std::sin(a);
      }
      out.push_back(c.norm * std::hypot(re, im));
    }
    return out;
  }
  // From the start of the reseed block that holds first, as the whole grid is summed.
  const std::size_t begin = first / reseed * reseed;
  // For indices 300 to 310 the block starts at 256: 55 amplitudes are computed, the first 44 are
  // dropped and 11 are returned.
  std::vector<double> part(last + 1 - begin);
  spectrum_part(time, c.value, weight, c.t0, f_min, step, begin, last + 1, c.norm, part.data());
  return {part.begin() + static_cast<std::ptrdiff_t>(first - begin), part.end()};
}

ApproximateSpectrum fast_amplitude_spectrum(const std::vector<double>& time,
                                            const std::vector<double>& value,
                                            const std::vector<double>& weight, double f_min,
                                            double step, std::size_t count, unsigned threads) {
  ApproximateSpectrum out;
  // The product is formed in double, where it cannot wrap around as a size_t could. On this path
  // error keeps its 0.
  if (time.empty() || count == 0 ||
      static_cast<double>(time.size()) * static_cast<double>(count) <= fast_spectrum_terms) {
    out.spectrum = amplitude_spectrum(time, value, weight, f_min, step, count, threads);
    return out;
  }
  constexpr double tolerance = 1e-10;
  const Centred c = centred_of(time, value, weight);
  std::vector<std::complex<double>> strength(time.size());
  double sum_abs = 0;
  for (std::size_t i = 0; i < time.size(); ++i) {
    strength[i] = weight.empty() ? c.value[i] : weight[i] * c.value[i];
    sum_abs += std::abs(strength[i].real());
  }
  const NufftStrengths set{strength, 1};
  const NufftGrid grid{f_min, step, count};
  // The times go in without t0 taken off: a common shift only turns the phase of each sum, and
  // std::abs below drops the phase.
  const auto sums = nufft_sums(time, std::span(&set, 1), grid, {tolerance, threads});
  out.spectrum.f_min = f_min;
  out.spectrum.step = step;
  out.spectrum.amplitude.resize(count);
  for (std::size_t k = 0; k < count; ++k) out.spectrum.amplitude[k] = c.norm * std::abs(sums[0][k]);
  // The transform's sums are within about tolerance * sum |s| of the exact
  // ones; ten times that, for the rounding of both, bounds the amplitude.
  out.error = 10 * tolerance * c.norm * sum_abs + 1e-15 * c.norm * sum_abs;
  return out;
}

}  // namespace tessivar
