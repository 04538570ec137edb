// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/exact_sums.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/cpu_features.h"

namespace tessivar::period_search {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

typedef double D4 __attribute__((vector_size(32), aligned(8), may_alias));

#if defined(__x86_64__)
// glibc's four-wide cosine and sine (libmvec), within 4 units in the last
// place as the scalar ones; called only where AVX2 is present.
typedef double D4a __attribute__((vector_size(32)));
extern "C" __attribute__((target("avx2"))) D4a _ZGVdN4v_cos(D4a);
extern "C" __attribute__((target("avx2"))) D4a _ZGVdN4v_sin(D4a);

__attribute__((target("avx2,fma"))) void vector_cosines(const D4& x, D4& c, D4& s) {
  const D4a v = x;
  c = _ZGVdN4v_cos(v);
  s = _ZGVdN4v_sin(v);
}
#endif

[[gnu::always_inline]] inline void plain_cosines(const D4& x, D4& c, D4& s) {
  for (int l = 0; l < 4; ++l) c[l] = std::cos(x[l]), s[l] = std::sin(x[l]);
}

// x - round(x): keeps the argument of cos and sin within half a turn.
double reduced(double x) { return x - std::nearbyint(x); }

// Eight observations at a time are seeded with exact cosines and sines and
// rotated through every frequency in registers, the sums lane by lane, so
// that they stay in the first-level cache whatever the number of observations.
template <bool Vector>
[[gnu::always_inline]] inline void sums_body(const double* t, const double* w, const double* y,
                                             std::size_t n, double f0, double step,
                                             std::size_t count, D4* sums) {
  for (std::size_t i = 0; i < n; i += 8) {
    D4 c[2], s[2], cd[2] = {}, sd[2] = {}, wv[2], wy[2];
    for (int h = 0; h < 2; ++h) {
      const std::size_t j0 = i + 4 * static_cast<std::size_t>(h);
      D4 x, xd;
      for (int l = 0; l < 4; ++l) {
        const std::size_t j = j0 + static_cast<std::size_t>(l);
        x[l] = two_pi * reduced(f0 * t[j]);
        xd[l] = two_pi * reduced(step * t[j]);
        wv[h][l] = w[j], wy[h][l] = w[j] * y[j];
      }
#if defined(__x86_64__)
      if constexpr (Vector) {
        vector_cosines(x, c[h], s[h]);
        if (count > 1) vector_cosines(xd, cd[h], sd[h]);
        continue;
      }
#endif
      plain_cosines(x, c[h], s[h]);
      if (count > 1) plain_cosines(xd, cd[h], sd[h]);
    }
    for (std::size_t k = 0; k < count; ++k) {
      D4* a = sums + 6 * k;
      for (int h = 0; h < 2; ++h) {
        const D4 wc = wv[h] * c[h], ws = wv[h] * s[h];
        a[0] += wc;
        a[1] += ws;
        a[2] += wc * c[h] - ws * s[h];
        a[3] += wc * s[h];
        a[4] += wy[h] * c[h];
        a[5] += wy[h] * s[h];
        const D4 c1 = c[h] * cd[h] - s[h] * sd[h];
        s[h] = s[h] * cd[h] + c[h] * sd[h];
        c[h] = c1;
      }
    }
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void sums_avx2(const double* t, const double* w,
                                                   const double* y, std::size_t n, double f0,
                                                   double step, std::size_t count, D4* sums) {
  sums_body<true>(t, w, y, n, f0, step, count, sums);
}
#endif

}  // namespace

void exact_sums(const double* t, const double* w, const double* y, std::size_t n, double f0,
                double step, std::size_t count, double* out) {
  std::vector<double> lanes(24 * count, 0.0);
  D4* sums = reinterpret_cast<D4*>(lanes.data());
#if defined(__x86_64__)
  static const bool avx2 = cpu_has_avx2_fma();
  if (avx2)
    sums_avx2(t, w, y, n, f0, step, count, sums);
  else
    sums_body<false>(t, w, y, n, f0, step, count, sums);
#else
  sums_body<false>(t, w, y, n, f0, step, count, sums);
#endif
  for (std::size_t q = 0; q < 6 * count; ++q) {
    const double* v = lanes.data() + 4 * q;
    out[q] = (v[0] + v[1]) + (v[2] + v[3]);
  }
}

}  // namespace tessivar::period_search
