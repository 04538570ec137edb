// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/harmonic_sums.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessivar {
namespace {

// Computes, for each frequency of an evenly spaced grid, the weighted cosine and sine sums of one
// band. The observations are copied into arrays padded to whole vectors, each run of frequencies
// is seeded with directly computed cosines and sines, and a kernel chosen by harmonic count and
// processor sums them. The kernels also rotate the shared cos and sin state in place, so the
// frequencies of a run must be taken in order, right after its seeding.
typedef double V4 __attribute__((vector_size(32), aligned(8), may_alias));
constexpr std::size_t lanes = 4;
// Rounding error grows with each rotation; seeding afresh this often bounds it.
constexpr std::size_t seed_run = 4096;

// Dropping whole turns leaves the angle unchanged but small: 12.75 turns become -0.25.
double reduced(double x) { return x - std::nearbyint(x); }

// The C library's cos and sin of x in one call: the same two numbers as
// cos(x) and sin(x), for about the price of one.
void cos_sin(double x, double& c, double& s) { ::sincos(x, &s, &c); }

struct Padded {
  std::size_t vectors = 0;
  // c and s hold the angle at the current frequency, cd and sd the turn of one step; all six have
  // vectors * lanes elements.
  std::vector<double> w, wy, c, s, cd, sd;
};

// One frequency's sums from the observations' current (cos, sin), which then
// rotate on by one step.
template <int H>
[[gnu::always_inline]] inline void one_frequency(Padded& p, double* record) {
  // Laid out as the record is: for H = 2 the four groups start at 0, 4, 8 and 10.
  V4 acc[6 * H] = {};
  V4* c = reinterpret_cast<V4*>(p.c.data());
  V4* s = reinterpret_cast<V4*>(p.s.data());
  const V4* cd = reinterpret_cast<const V4*>(p.cd.data());
  const V4* sd = reinterpret_cast<const V4*>(p.sd.data());
  const V4* w = reinterpret_cast<const V4*>(p.w.data());
  const V4* wy = reinterpret_cast<const V4*>(p.wy.data());
  for (std::size_t j = 0; j < p.vectors; ++j) {
    const V4 c1 = c[j], s1 = s[j];
    V4 cm = c1, sm = s1;
    for (int m = 1; m <= 2 * H; ++m) {
      acc[m - 1] += w[j] * cm;
      acc[2 * H + m - 1] += w[j] * sm;
      if (m <= H) {
        acc[4 * H + m - 1] += wy[j] * cm;
        acc[5 * H + m - 1] += wy[j] * sm;
      }
      if (m < 2 * H) {
        // Angle addition takes harmonic m to m + 1; next keeps the old cm alive for the sine.
        const V4 next = cm * c1 - sm * s1;
        sm = sm * c1 + cm * s1;
        cm = next;
      }
    }
    c[j] = c1 * cd[j] - s1 * sd[j];
    s[j] = s1 * cd[j] + c1 * sd[j];
  }
  for (int i = 0; i < 6 * H; ++i) record[i] = acc[i][0] + acc[i][1] + acc[i][2] + acc[i][3];
}

template <int H>
void run(Padded& p, std::size_t count, double* out) {
  for (std::size_t k = 0; k < count; ++k) one_frequency<H>(p, out + k * 6 * H);
}

template <int H>
#if defined(__x86_64__)
__attribute__((target("avx2,fma")))
#endif
void run_avx2(Padded& p, std::size_t count, double* out) {
  // The kernel is inlined here so that it is compiled for this function's AVX2 and FMA target.
  for (std::size_t k = 0; k < count; ++k) one_frequency<H>(p, out + k * 6 * H);
}

using Runner = void (*)(Padded&, std::size_t, double*);

template <int H>
Runner runner_for() {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2) return run_avx2<H>;
#endif
  return run<H>;
}

template <int... H>
Runner pick(int harmonics, std::integer_sequence<int, H...>) {
  // Stays null when no H + 1 matches, which sends the caller to run_any().
  Runner r = nullptr;
  ((harmonics == H + 1 ? (r = runner_for<H + 1>(), 0) : 0), ...);
  return r;
}

// Any number of harmonics, one at a time: slower, for the rare large models.
void run_any(Padded& p, int harmonics, std::size_t count, double* out) {
  const std::size_t h2 = 2 * static_cast<std::size_t>(harmonics);
  const std::size_t n = p.vectors * lanes;
  for (std::size_t k = 0; k < count; ++k) {
    double* rec = out + k * 3 * h2;
    std::fill(rec, rec + 3 * h2, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const double c1 = p.c[i], s1 = p.s[i];
      double cm = c1, sm = s1;
      for (std::size_t m = 1; m <= h2; ++m) {
        rec[m - 1] += p.w[i] * cm;
        rec[h2 + m - 1] += p.w[i] * sm;
        if (2 * m <= h2) {
          // With h2 = 2H these offsets are 4H and 5H: for H = 9, 36 and 45. h2 is even, so the
          // halving is exact.
          rec[2 * h2 + m - 1] += p.wy[i] * cm;
          rec[5 * h2 / 2 + m - 1] += p.wy[i] * sm;
        }
        const double next = cm * c1 - sm * s1;
        sm = sm * c1 + cm * s1;
        cm = next;
      }
      p.c[i] = c1 * p.cd[i] - s1 * p.sd[i];
      p.s[i] = s1 * p.cd[i] + c1 * p.sd[i];
    }
  }
}

}  // namespace

void step_rotation(std::span<const double> t, double step, std::vector<double>& cos_out,
                   std::vector<double>& sin_out) {
  constexpr double two_pi = 2 * std::numbers::pi;
  cos_out.resize(t.size());
  sin_out.resize(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    cos_sin(two_pi * reduced(step * t[i]), cos_out[i], sin_out[i]);
  }
}

void harmonic_sums(const SumInputs& band, int harmonics, double f0, double step, std::size_t count,
                   HarmonicSums& out) {
  out.harmonics = harmonics;
  out.count = count;
  out.data.assign(count * out.record(), 0.0);
  // With no frequencies or zero harmonics, out keeps its shape and empty data.
  if (count == 0 || harmonics < 1) return;
  const std::size_t n = band.t.size();
  Padded p;
  // Rounds up: 10 observations take 3 vectors, 12 elements.
  p.vectors = (n + lanes - 1) / lanes;
  const std::size_t padded = p.vectors * lanes;
  // Padding observations weigh nothing.
  p.w.assign(padded, 0.0);
  p.wy.assign(padded, 0.0);
  std::copy(band.w.begin(), band.w.end(), p.w.begin());
  std::copy(band.wy.begin(), band.wy.end(), p.wy.begin());
  // Padding sits at angle zero with a rotation that changes nothing, so it stays finite and its
  // zero weight adds exactly zero.
  p.c.assign(padded, 1.0);
  p.s.assign(padded, 0.0);
  p.cd.assign(padded, 1.0);
  p.sd.assign(padded, 0.0);
  constexpr double two_pi = 2 * std::numbers::pi;
  // One frequency never rotates on: the rotation after the last is unused.
  if (band.step_cos.size() == n && band.step_sin.size() == n) {
    // The caller's rotations must belong to this same step; only their lengths are checked.
    std::copy(band.step_cos.begin(), band.step_cos.end(), p.cd.begin());
    std::copy(band.step_sin.begin(), band.step_sin.end(), p.sd.begin());
  } else if (count > 1) {
    for (std::size_t i = 0; i < n; ++i) {
      cos_sin(two_pi * reduced(step * band.t[i]), p.cd[i], p.sd[i]);
    }
  }
  const Runner fast = pick(harmonics, std::make_integer_sequence<int, 8>{});
  for (std::size_t first = 0; first < count; first += seed_run) {
    // Computed from the index, not by repeated addition, so rounding does not build up from run to
    // run.
    const double f = f0 + step * static_cast<double>(first);
    for (std::size_t i = 0; i < n; ++i) {
      cos_sin(two_pi * reduced(f * band.t[i]), p.c[i], p.s[i]);
    }
    // The last run may be short: a count of 10000 gives 4096, 4096 and 1808.
    const std::size_t run_count = std::min(seed_run, count - first);
    double* dest = out.data.data() + first * out.record();
    if (fast)
      fast(p, run_count, dest);
    else
      run_any(p, harmonics, run_count, dest);
  }
}

}  // namespace tessivar
