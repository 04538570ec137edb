// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/amplitude_spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>

#include "analysis/period/usable_cpus.h"

namespace tessivar {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// Each observation's phase is stepped from one frequency to the next by a
// rotation, and set afresh from its time every reseed frequencies so that the
// rounding of the rotations cannot add up.
constexpr std::size_t reseed = 256;

void spectrum_part(const std::vector<double>& time, const std::vector<double>& centred,
                   const std::vector<double>& weight, double t0, double f_min, double step,
                   std::size_t begin, std::size_t end, double norm, double* out) {
  std::vector<double> re(end - begin), im(end - begin);
  for (std::size_t i = 0; i < time.size(); ++i) {
    const double tau = time[i] - t0;
    const double y = weight.empty() ? centred[i] : weight[i] * centred[i];
    const double turn = step * tau;
    const double turn_frac = turn - std::floor(turn);
    const double cd = std::cos(two_pi * turn_frac), sd = std::sin(two_pi * turn_frac);
    for (std::size_t block = begin; block < end; block += reseed) {
      const double x = (f_min + step * static_cast<double>(block)) * tau;
      const double frac = x - std::floor(x);
      double c = std::cos(two_pi * frac), s = std::sin(two_pi * frac);
      const std::size_t stop = std::min(end, block + reseed);
      for (std::size_t j = block; j < stop; ++j) {
        re[j - begin] += y * c;
        im[j - begin] += y * s;
        const double next_c = c * cd - s * sd;
        s = s * cd + c * sd;
        c = next_c;
      }
    }
  }
  for (std::size_t j = begin; j < end; ++j)
    out[j] = norm * std::hypot(re[j - begin], im[j - begin]);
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
  double sum_w = 0, sum_wy = 0, t0 = time.front();
  for (std::size_t i = 0; i < time.size(); ++i) {
    const double w = weight.empty() ? 1.0 : weight[i];
    sum_w += w;
    sum_wy += w * value[i];
    t0 = std::min(t0, time[i]);
  }
  const double mean = sum_wy / sum_w;
  std::vector<double> centred(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) centred[i] = value[i] - mean;

  const double work = static_cast<double>(time.size()) * static_cast<double>(count);
  unsigned parts = threads;
  if (parts == 0) parts = work < 2e6 ? 1 : usable_cpus();
  parts = static_cast<unsigned>(std::min<std::size_t>(parts, count));
  const double norm = 2 / sum_w;
  if (parts <= 1) {
    spectrum_part(time, centred, weight, t0, f_min, step, 0, count, norm, out.amplitude.data());
    return out;
  }
  {
    std::vector<std::jthread> pool;
    // Parts of whole reseed blocks: the same sums whatever the number of threads.
    const std::size_t blocks = (count + reseed - 1) / reseed;
    const std::size_t chunk = (blocks + parts - 1) / parts * reseed;
    for (std::size_t begin = 0; begin < count; begin += chunk) {
      const auto part = [&, begin] {
        spectrum_part(time, centred, weight, t0, f_min, step, begin, std::min(count, begin + chunk),
                      norm, out.amplitude.data());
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

}  // namespace tessivar
