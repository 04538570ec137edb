// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The generalised Lomb-Scargle periodogram: a weighted sinusoid plus a floating mean.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/cpu_features.h"
#include "analysis/period/exact_sums.h"
#include "analysis/period/model.h"
#include "analysis/period/nufft.h"

namespace tessivar::period_search {
namespace {

// The generalised periodogram's terms at one frequency (Zechmeister & Kurster
// 2009), from the weighted sums of cos, sin, cos 2x, sin 2x / 2, y cos, y sin,
// with the weights summing to one and y about its weighted mean.
double ls_power(double c, double s, double c2, double cs, double yc, double ys, double yy) {
  const double cc_ = 0.5 * (1 + c2) - c * c;
  const double ss_ = 0.5 * (1 - c2) - s * s;
  const double cs_ = cs - c * s;
  const double d = cc_ * ss_ - cs_ * cs_;
  if (!(d > 0) || !(yy > 0)) return 0;
  return (ss_ * yc * yc + cc_ * ys * ys - 2 * cs_ * yc * ys) / (yy * d);
}

// The sweep's hot loop works in double precision, four observations side by
// side. Each block of frequencies starts from exact cosines and sines, and each
// run of sub_block frequencies within it from a state that advances by an
// exact rotation of sub_block grid steps, so the step-by-step rotation runs
// at most sub_block steps before it is anchored again: grid powers keep to
// within about 1e-12 of the direct sum, as the refined peaks do. (Single
// precision, once tried, drifted by a few 1e-8 over a run and was less than
// twice as fast.)
typedef double D4 __attribute__((vector_size(32), aligned(8), may_alias));
constexpr std::size_t lanes = 8;  // observations are padded to a whole number of these
constexpr std::size_t width = 4;  // observations in a D4
constexpr std::size_t sub_block = 64;

// The lane sums of n vectors: sum[i] is the sum of the lanes of v[i].
template <std::size_t n>
[[gnu::always_inline]] inline void lane_sums(const D4 (&v)[n], double* sum) {
  for (std::size_t i = 0; i < n; ++i) sum[i] = (v[i][0] + v[i][1]) + (v[i][2] + v[i][3]);
}

class LombScargle final : public Model {
 public:
  LombScargle(std::vector<Prepared> bands, const FrequencyGrid& grid) : grid_(grid) {
    for (Prepared& p : bands) {
      Band b;
      const std::size_t n = p.t.size();
      b.vectors = (n + lanes - 1) / lanes;
      const std::size_t padded = b.vectors * lanes;
      // Padding observations weigh nothing.
      p.t.resize(padded, 0.0);
      p.y.resize(padded, 0.0);
      p.w.resize(padded, 0.0);
      b.uniform = std::all_of(p.w.begin(), p.w.begin() + static_cast<std::ptrdiff_t>(n),
                              [&](double w) { return w == p.w[0]; });
      b.w0 = p.w[0];
      b.count = n;
      b.t = std::move(p.t);
      b.y = std::move(p.y);
      b.w = std::move(p.w);
      b.yy = p.yy;
      b.chi0 = p.weight_sum * p.yy;
      chi0_total_ += b.chi0;
      observations_ += padded;
      bands_.push_back(std::move(b));
    }
  }

  struct LsScratch : Scratch {
    std::vector<double> c, s;    // each observation's cos and sin at the sub-block's start
    std::vector<double> cf, sf;  // scaled, for the sub-block's sweep
  };

  // The sweep's tables, made when a sweep first asks for scratch: the path by
  // FFT does without them.
  void make_sweep_tables() const {
    for (const Band& b : bands_) {
      const std::size_t padded = b.t.size(), n = b.count;
      b.scale.resize(padded);
      b.wf.resize(padded);
      b.wyf.resize(padded);
      b.cdf.resize(padded);
      b.sum_f.resize(padded);
      b.diff_f.resize(padded);
      b.cd_sub.resize(padded);
      b.sd_sub.resize(padded);
      for (std::size_t i = 0; i < padded; ++i) {
        const double root_w = std::sqrt(b.w[i]);
        b.scale[i] = b.uniform ? (i < n ? 1.0 : 0.0) : root_w;
        b.wf[i] = root_w;
        b.wyf[i] = b.uniform ? b.y[i] : root_w * b.y[i];
        const double x = two_pi * reduced(grid_.step * b.t[i]);
        b.cdf[i] = std::cos(x);
        b.sum_f[i] = std::sin(x) + std::cos(x);
        b.diff_f[i] = std::sin(x) - std::cos(x);
        const double xs = two_pi * reduced(grid_.step * static_cast<double>(sub_block) * b.t[i]);
        b.cd_sub[i] = std::cos(xs);
        b.sd_sub[i] = std::sin(xs);
      }
    }
  }

  std::unique_ptr<Scratch> scratch() const override {
    std::call_once(sweep_tables_made_, [this] { make_sweep_tables(); });
    auto s = std::make_unique<LsScratch>();
    std::size_t most = 0;
    for (const Band& b : bands_) most = std::max(most, b.vectors * lanes);
    s->c.resize(most);
    s->s.resize(most);
    s->cf.resize(most);
    s->sf.resize(most);
    return s;
  }

  void evaluate(std::size_t first, std::size_t count, double* power,
                Scratch& scratch) const override {
    auto& sc = static_cast<LsScratch&>(scratch);
    std::fill(power, power + count, 0.0);
    for (const Band& b : bands_) {
      const double share = bands_.size() == 1 ? 1.0 : b.chi0 / chi0_total_;
      const std::size_t n = b.vectors * lanes;
      const double f = grid_.at(first);
      for (std::size_t i = 0; i < n; ++i) {
        const double x = two_pi * reduced(f * b.t[i]);
        sc.c[i] = std::cos(x);
        sc.s[i] = std::sin(x);
      }
      sweep(b, count, share, power, sc);
    }
  }

  double power_at(double f) const override {
    double at = 0;
    powers_on(f, 0, 1, &at);
    return at;
  }

  // Double precision throughout: seeded exactly at f0, then rotated by step.
  void powers_on(double f0, double step, std::size_t count, double* out) const override {
    std::fill(out, out + count, 0.0);
    std::vector<double> sums(6 * count);
    for (const Band& b : bands_) {
      const double share = bands_.size() == 1 ? 1.0 : b.chi0 / chi0_total_;
      exact_sums(b.t.data(), b.w.data(), b.y.data(), b.t.size(), f0, step, count, sums.data());
      for (std::size_t k = 0; k < count; ++k) {
        const double* v = sums.data() + 6 * k;
        out[k] += share * ls_power(v[0], v[1], v[2], v[3], v[4], v[5], b.yy);
      }
    }
  }

  std::size_t observations() const override { return observations_; }

  // Each band's six sums at every grid frequency from its weights' first two
  // harmonics and its weighted magnitudes' first, by non-uniform FFT, in
  // double precision: within about 1e-9 of the definition.
  bool evaluate_by_fft(std::vector<double>& power, unsigned threads) const override {
    std::fill(power.begin(), power.end(), 0.0);
    const NufftGrid grid{grid_.f_min, grid_.step, grid_.count};
    for (const Band& b : bands_) {
      const double share = bands_.size() == 1 ? 1.0 : b.chi0 / chi0_total_;
      const std::span<const double> t(b.t.data(), b.count), w(b.w.data(), b.count),
          y(b.y.data(), b.count);
      const HarmonicGridSums sums = harmonic_grid_sums(t, w, y, grid, 1, {fft_tolerance, threads});
      for (std::size_t k = 0; k < grid.count; ++k) {
        const auto w1 = sums.w_at(1, k), w2 = sums.w_at(2, k), y1 = sums.wy_at(1, k);
        power[k] += share * ls_power(w1.real(), w1.imag(), w2.real(), 0.5 * w2.imag(), y1.real(),
                                     y1.imag(), b.yy);
      }
    }
    return true;
  }

  double fft_cost() const override {
    double cost = 0;
    for (const Band& b : bands_)
      cost += nufft_cost(b.count, 3, grid_.count, fft_tolerance) +
              10.0 * static_cast<double>(grid_.count);
    return cost;
  }

 private:
  static constexpr double fft_tolerance = 1e-9;

  struct Band {
    std::size_t count = 0;  // observations before the padding
    std::size_t vectors = 0;
    // Padded to whole vectors with observations of no weight.
    std::vector<double> t, y, w;
    // cdf: cos of one grid step; sum_f, diff_f: its sin plus and minus it.
    // The sweep rotates u = scale * cos and v = scale * sin: scale is sqrt(w),
    // or, when every weight is w0, 1 (0 for padding) and w0 is applied to the
    // sums. wf is sqrt(w), wyf sqrt(w) * y (y alone when uniform).
    // Made by make_sweep_tables(), hence mutable.
    bool uniform = false;
    double w0 = 0;
    mutable std::vector<double> scale;
    mutable std::vector<double> wf, wyf, cdf, sum_f, diff_f;
    mutable std::vector<double> cd_sub, sd_sub;  // of sub_block grid steps
    double yy = 0, chi0 = 0;
  };

  // x - round(x): keeps the argument of cos and sin within half a turn.
  static double reduced(double x) { return x - std::nearbyint(x); }

  // Per frequency, one pass over the band's observations that accumulates the
  // six sums and rotates each (cos, sin) on to the next frequency.
  template <bool Uniform>
  [[gnu::always_inline]] static inline void sweep_body(const Band& b, std::size_t count,
                                                       double share, double* power, double* c_data,
                                                       double* s_data) {
    const D4* rw = reinterpret_cast<const D4*>(b.wf.data());
    const D4* wy = reinterpret_cast<const D4*>(b.wyf.data());
    const D4* cd = reinterpret_cast<const D4*>(b.cdf.data());
    const D4* sp = reinterpret_cast<const D4*>(b.sum_f.data());
    const D4* sm = reinterpret_cast<const D4*>(b.diff_f.data());
    D4* cv = reinterpret_cast<D4*>(c_data);
    D4* sv = reinterpret_cast<D4*>(s_data);
    const std::size_t nv = b.vectors * (lanes / width);
    // Two frequencies per pass over the observations halve the loads of the
    // constants and the loop's overheads.
    struct Sums {
      D4 c, s, c2, cs, yc, ys;
    };
    auto add = [&](Sums & a, const D4& u, const D4& v, const D4& u_plus_v, std::size_t j)
        __attribute__((always_inline)) {
      if constexpr (Uniform) {
        a.c += u;
        a.s += v;
      } else {
        a.c += rw[j] * u;
        a.s += rw[j] * v;
      }
      a.c2 += (u - v) * u_plus_v;
      a.cs += u * v;
      a.yc += wy[j] * u;
      a.ys += wy[j] * v;
    };
    const double m = Uniform ? b.w0 : 1.0;
    auto finish = [&](const double* sum, double& out) __attribute__((always_inline)) {
      out += share *
             ls_power(m * sum[0], m * sum[1], m * sum[2], m * sum[3], m * sum[4], m * sum[5], b.yy);
    };
    std::size_t k = 0;
    for (; k + 2 <= count; k += 2) {
      Sums a0 = {}, a1 = {};
      for (std::size_t j = 0; j < nv; ++j) {
        // Written to spend multiplications sparingly, the scarcer unit:
        // u^2 - v^2 = (u - v)(u + v), and the rotation by (cd, sd) in three
        // products, cd (u + v) - v (cd + sd) and cd (u + v) + u (sd - cd).
        const D4 u = cv[j], v = sv[j];
        const D4 e = u + v;
        add(a0, u, v, e, j);
        const D4 k1 = cd[j] * e;
        const D4 u1 = k1 - v * sp[j], v1 = k1 + u * sm[j];
        const D4 e1 = u1 + v1;
        add(a1, u1, v1, e1, j);
        const D4 k2 = cd[j] * e1;
        cv[j] = k2 - v1 * sp[j];
        sv[j] = k2 + u1 * sm[j];
      }
      const D4 both[12] = {a0.c, a0.s, a0.c2, a0.cs, a0.yc, a0.ys,
                           a1.c, a1.s, a1.c2, a1.cs, a1.yc, a1.ys};
      double sums[12];
      lane_sums(both, sums);
      finish(sums, power[k]);
      finish(sums + 6, power[k + 1]);
    }
    if (k < count) {
      Sums a0 = {};
      for (std::size_t j = 0; j < nv; ++j) add(a0, cv[j], sv[j], cv[j] + sv[j], j);
      const D4 one[6] = {a0.c, a0.s, a0.c2, a0.cs, a0.yc, a0.ys};
      double sums[6];
      lane_sums(one, sums);
      finish(sums, power[k]);
    }
  }

  // Runs of sub_block frequencies, each from the double-precision state,
  // which then advances by sub_block grid steps.
  template <bool Uniform>
  [[gnu::always_inline]] static inline void run_band(const Band& b, std::size_t count, double share,
                                                     double* power, LsScratch& sc) {
    const std::size_t n = b.vectors * lanes;
    double* c = sc.c.data();
    double* s = sc.s.data();
    double* cf = sc.cf.data();
    double* sf = sc.sf.data();
    const double* scale = b.scale.data();
    const double* cd = b.cd_sub.data();
    const double* sd = b.sd_sub.data();
    for (std::size_t k = 0; k < count; k += sub_block) {
      for (std::size_t i = 0; i < n; ++i) {
        const double ci = c[i], si = s[i];
        cf[i] = scale[i] * ci;
        sf[i] = scale[i] * si;
        c[i] = ci * cd[i] - si * sd[i];
        s[i] = si * cd[i] + ci * sd[i];
      }
      sweep_body<Uniform>(b, std::min(sub_block, count - k), share, power + k, cf, sf);
    }
  }

#if defined(__x86_64__)
  __attribute__((target("avx2,fma"))) static void sweep_avx2(const Band& b, std::size_t count,
                                                             double share, double* power,
                                                             LsScratch& sc) {
    if (b.uniform)
      run_band<true>(b, count, share, power, sc);
    else
      run_band<false>(b, count, share, power, sc);
  }
#endif
  static void sweep_plain(const Band& b, std::size_t count, double share, double* power,
                          LsScratch& sc) {
    if (b.uniform)
      run_band<true>(b, count, share, power, sc);
    else
      run_band<false>(b, count, share, power, sc);
  }
  static void sweep(const Band& b, std::size_t count, double share, double* power, LsScratch& sc) {
#if defined(__x86_64__)
    static const bool avx2 = cpu_has_avx2_fma();
    if (avx2) return sweep_avx2(b, count, share, power, sc);
#endif
    sweep_plain(b, count, share, power, sc);
  }

  FrequencyGrid grid_;
  std::vector<Band> bands_;
  mutable std::once_flag sweep_tables_made_;
  double chi0_total_ = 0;
  std::size_t observations_ = 0;
};

}  // namespace

std::unique_ptr<Model> lomb_scargle_model(std::vector<Prepared> bands, const FrequencyGrid& grid) {
  return std::make_unique<LombScargle>(std::move(bands), grid);
}

}  // namespace tessivar::period_search
