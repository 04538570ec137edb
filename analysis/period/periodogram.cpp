// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/periodogram.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <sstream>
#include <thread>

#include "analysis/run_error.h"

namespace tessivar {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// Frequencies evaluated from one set of exact sines and cosines; between
// seeds they advance by rotation, whose rounding drift over at most 8192
// steps stays near 1e-13. Also the unit of work a thread takes and of
// progress: about four million observation visits (a few milliseconds), so
// cancelling answers quickly whatever the number of observations.
std::size_t block_size(std::size_t observations) {
  const std::size_t visits = 4'000'000 / std::max<std::size_t>(observations, 1);
  return std::clamp<std::size_t>(visits, 512, 8192);
}

std::string text_of(double v) {
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s.precision(10);
  s << v;
  return s.str();
}

[[noreturn]] void fail(const std::string& text) { throw RunError(ErrorNumber::period, text); }

std::string band_label(const BandSeries& band) {
  return band.name.empty() ? std::string("the time series") : "band \"" + band.name + "\"";
}

// A band's observations checked, centred in time on t_ref, the magnitudes
// about their weighted mean, and the weights normalised to sum to one.
struct Prepared {
  std::vector<double> t, y, w;
  double weight_sum = 0;  // of 1 / error^2 (of ones without errors)
  double yy = 0;          // sum of w * y^2
};

Prepared prepare(const BandSeries& band, double t_ref) {
  const std::size_t n = band.time.size();
  if (band.mag.size() != n || (!band.mag_err.empty() && band.mag_err.size() != n))
    fail(band_label(band) + " has columns of different lengths");
  if (n == 0) fail(band_label(band) + " has no observations");
  if (n < min_band_observations)
    fail(band_label(band) + " has " + std::to_string(n) +
         " observations, but a period search needs" + " at least " +
         std::to_string(min_band_observations));
  Prepared p;
  p.t.resize(n);
  p.y.resize(n);
  p.w.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = band.time[i], m = band.mag[i];
    if (!std::isfinite(t) || !std::isfinite(m))
      fail(band_label(band) + ", observation " + std::to_string(i + 1) +
           ": the time and magnitude must be finite numbers");
    double w = 1;
    if (!band.mag_err.empty()) {
      const double e = band.mag_err[i];
      if (!(e > 0) || !std::isfinite(e) || !std::isfinite(1 / (e * e)))
        fail(band_label(band) + ", observation " + std::to_string(i + 1) +
             ": the magnitude error " + text_of(e) + " is not a positive finite number");
      w = 1 / (e * e);
    }
    p.t[i] = t - t_ref;
    p.y[i] = m;
    p.w[i] = w;
    p.weight_sum += w;
  }
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) {
    p.w[i] /= p.weight_sum;
    mean += p.w[i] * p.y[i];
  }
  for (std::size_t i = 0; i < n; ++i) {
    p.y[i] -= mean;
    p.yy += p.w[i] * p.y[i] * p.y[i];
  }
  return p;
}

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

// One search's bands, prepared for one method over one grid. evaluate() fills
// power for a run of grid frequencies and is called from several threads at
// once, each with its own Scratch.
class Model {
 public:
  virtual ~Model() = default;
  struct Scratch {
    virtual ~Scratch() = default;
  };
  virtual std::unique_ptr<Scratch> scratch() const = 0;
  virtual void evaluate(std::size_t first, std::size_t count, double* power,
                        Scratch& scratch) const = 0;
  virtual double power_at(double frequency) const = 0;
  // Powers at f0 + k * step for k = 0..count-1, in double precision.
  virtual void powers_on(double f0, double step, std::size_t count, double* out) const {
    for (std::size_t k = 0; k < count; ++k) out[k] = power_at(f0 + step * static_cast<double>(k));
  }
  // Relative cost of one frequency, in observation visits.
  virtual std::size_t observations() const = 0;
};

// The sweep's hot loop works in single precision, eight observations side by
// side, which doubles its speed. Each run of sub_block frequencies starts from
// double-precision cosines and sines, so the single-precision rotation drifts
// by a few 1e-7 at most; grid powers agree with the double-precision
// definition to about 1e-5, and peaks are refined in double precision.
typedef float V8 __attribute__((vector_size(32), aligned(4), may_alias));
constexpr std::size_t lanes = 8;
constexpr std::size_t sub_block = 64;

// The lane sums of eight vectors at once, by a transposing tree of shuffles:
// sum[i] is the sum of the lanes of v[i].
[[gnu::always_inline]] inline void lane_sums(const V8 (&v)[8], float* sum) {
  typedef float P __attribute__((vector_size(32)));  // shuffles want the natural alignment
  P w[8];
  for (int i = 0; i < 8; ++i) w[i] = v[i];
  P pairs[4], quads[2];
  for (int i = 0; i < 4; ++i)
    pairs[i] = __builtin_shufflevector(w[2 * i], w[2 * i + 1], 0, 8, 2, 10, 4, 12, 6, 14) +
               __builtin_shufflevector(w[2 * i], w[2 * i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
  for (int i = 0; i < 2; ++i)
    quads[i] = __builtin_shufflevector(pairs[2 * i], pairs[2 * i + 1], 0, 1, 8, 9, 4, 5, 12, 13) +
               __builtin_shufflevector(pairs[2 * i], pairs[2 * i + 1], 2, 3, 10, 11, 6, 7, 14, 15);
  *reinterpret_cast<V8*>(sum) =
      __builtin_shufflevector(quads[0], quads[1], 0, 1, 2, 3, 8, 9, 10, 11) +
      __builtin_shufflevector(quads[0], quads[1], 4, 5, 6, 7, 12, 13, 14, 15);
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
      b.scale.resize(padded);
      b.wf.resize(padded);
      b.wyf.resize(padded);
      b.cdf.resize(padded);
      b.sum_f.resize(padded);
      b.diff_f.resize(padded);
      b.cd_sub.resize(padded);
      b.sd_sub.resize(padded);
      for (std::size_t i = 0; i < padded; ++i) {
        const double root_w = std::sqrt(p.w[i]);
        b.scale[i] = b.uniform ? (i < n ? 1.0 : 0.0) : root_w;
        b.wf[i] = static_cast<float>(root_w);
        b.wyf[i] = static_cast<float>(b.uniform ? p.y[i] : root_w * p.y[i]);
        const double x = two_pi * reduced(grid.step * p.t[i]);
        b.cdf[i] = static_cast<float>(std::cos(x));
        b.sum_f[i] = static_cast<float>(std::sin(x) + std::cos(x));
        b.diff_f[i] = static_cast<float>(std::sin(x) - std::cos(x));
        const double xs = two_pi * reduced(grid.step * static_cast<double>(sub_block) * p.t[i]);
        b.cd_sub[i] = std::cos(xs);
        b.sd_sub[i] = std::sin(xs);
      }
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
    std::vector<double> c, s;  // each observation's cos and sin at the sub-block's start
    std::vector<float> cf, sf;
  };

  std::unique_ptr<Scratch> scratch() const override {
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
    for (const Band& b : bands_) {
      const double share = bands_.size() == 1 ? 1.0 : b.chi0 / chi0_total_;
      std::vector<double> cv(b.t.size()), sv(b.t.size()), cd(b.t.size()), sd(b.t.size());
      for (std::size_t i = 0; i < b.t.size(); ++i) {
        const double x = two_pi * reduced(f0 * b.t[i]), xd = two_pi * reduced(step * b.t[i]);
        cv[i] = std::cos(x), sv[i] = std::sin(x), cd[i] = std::cos(xd), sd[i] = std::sin(xd);
      }
      for (std::size_t k = 0; k < count; ++k) {
        double c = 0, s = 0, c2 = 0, cs = 0, yc = 0, ys = 0;
        for (std::size_t i = 0; i < b.t.size(); ++i) {
          const double ci = cv[i], si = sv[i], w = b.w[i];
          c += w * ci;
          s += w * si;
          c2 += w * (ci * ci - si * si);
          cs += w * ci * si;
          yc += w * b.y[i] * ci;
          ys += w * b.y[i] * si;
          cv[i] = ci * cd[i] - si * sd[i];
          sv[i] = si * cd[i] + ci * sd[i];
        }
        out[k] += share * ls_power(c, s, c2, cs, yc, ys, b.yy);
      }
    }
  }

  std::size_t observations() const override { return observations_; }

 private:
  struct Band {
    std::size_t vectors = 0;
    // Padded to whole vectors with observations of no weight.
    std::vector<double> t, y, w;
    // cdf: cos of one grid step; sum_f, diff_f: its sin plus and minus it.
    // The sweep rotates u = scale * cos and v = scale * sin: scale is sqrt(w),
    // or, when every weight is w0, 1 (0 for padding) and w0 is applied to the
    // sums. wf is sqrt(w), wyf sqrt(w) * y (y alone when uniform).
    bool uniform = false;
    double w0 = 0;
    std::vector<double> scale;
    std::vector<float> wf, wyf, cdf, sum_f, diff_f;
    std::vector<double> cd_sub, sd_sub;  // of sub_block grid steps
    double yy = 0, chi0 = 0;
  };

  // x - round(x): keeps the argument of cos and sin within half a turn.
  static double reduced(double x) { return x - std::nearbyint(x); }

  // Per frequency, one pass over the band's observations that accumulates the
  // six sums and rotates each (cos, sin) on to the next frequency.
  template <bool Uniform>
  [[gnu::always_inline]] static inline void sweep_body(const Band& b, std::size_t count,
                                                       double share, double* power, float* c_data,
                                                       float* s_data) {
    const V8* rw = reinterpret_cast<const V8*>(b.wf.data());
    const V8* wy = reinterpret_cast<const V8*>(b.wyf.data());
    const V8* cd = reinterpret_cast<const V8*>(b.cdf.data());
    const V8* sp = reinterpret_cast<const V8*>(b.sum_f.data());
    const V8* sm = reinterpret_cast<const V8*>(b.diff_f.data());
    V8* cv = reinterpret_cast<V8*>(c_data);
    V8* sv = reinterpret_cast<V8*>(s_data);
    const std::size_t nv = b.vectors;
    // Two frequencies per pass over the observations halve the loads of the
    // constants and the loop's overheads.
    struct Sums {
      V8 c, s, c2, cs, yc, ys;
    };
    auto add = [&](Sums & a, const V8& u, const V8& v, const V8& u_plus_v, std::size_t j)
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
    auto finish = [&](const float* sum, double& out) __attribute__((always_inline)) {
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
        const V8 u = cv[j], v = sv[j];
        const V8 e = u + v;
        add(a0, u, v, e, j);
        const V8 k1 = cd[j] * e;
        const V8 u1 = k1 - v * sp[j], v1 = k1 + u * sm[j];
        const V8 e1 = u1 + v1;
        add(a1, u1, v1, e1, j);
        const V8 k2 = cd[j] * e1;
        cv[j] = k2 - v1 * sp[j];
        sv[j] = k2 + u1 * sm[j];
      }
      const V8 first[8] = {a0.c, a0.s, a0.c2, a0.cs, a0.yc, a0.ys, a1.c, a1.s};
      const V8 second[8] = {a1.c2, a1.cs, a1.yc, a1.ys, {}, {}, {}, {}};
      float sums[16];
      lane_sums(first, sums);
      lane_sums(second, sums + 8);
      finish(sums, power[k]);
      finish(sums + 6, power[k + 1]);
    }
    if (k < count) {
      Sums a0 = {};
      for (std::size_t j = 0; j < nv; ++j) add(a0, cv[j], sv[j], cv[j] + sv[j], j);
      const V8 first[8] = {a0.c, a0.s, a0.c2, a0.cs, a0.yc, a0.ys, {}, {}};
      float sums[8];
      lane_sums(first, sums);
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
    float* cf = sc.cf.data();
    float* sf = sc.sf.data();
    const double* scale = b.scale.data();
    const double* cd = b.cd_sub.data();
    const double* sd = b.sd_sub.data();
    for (std::size_t k = 0; k < count; k += sub_block) {
      for (std::size_t i = 0; i < n; ++i) {
        const double ci = c[i], si = s[i];
        cf[i] = static_cast<float>(scale[i] * ci);
        sf[i] = static_cast<float>(scale[i] * si);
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
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2) return sweep_avx2(b, count, share, power, sc);
#endif
    sweep_plain(b, count, share, power, sc);
  }

  FrequencyGrid grid_;
  std::vector<Band> bands_;
  double chi0_total_ = 0;
  std::size_t observations_ = 0;
};

// Phase dispersion over the 0.01 bins centred on phases 0.00 .. 0.99, each
// holding the phases within 0.005 of its centre (Stellingwerf 1978).
class PhaseDispersion final : public Model {
 public:
  static constexpr int bins = 100;

  PhaseDispersion(std::vector<Prepared> bands, const FrequencyGrid& grid) : grid_(grid) {
    double total = 0;
    std::size_t n = 0;
    for (Prepared& p : bands) {
      // Plain magnitudes about the plain mean: the dispersion is unweighted.
      double mean = 0;
      for (double& y : p.y) mean += y;
      mean /= static_cast<double>(p.y.size());
      Band b;
      b.t = std::move(p.t);
      b.y = std::move(p.y);
      for (double& y : b.y) {
        y -= mean;
        total += y * y;
      }
      n += b.t.size();
      bands_.push_back(std::move(b));
    }
    total_ = total;
    total_dof_ = static_cast<double>(n - bands_.size());
    observations_ = n;
  }

  struct PdmScratch : Scratch {
    double count[bins], sum[bins], sum2[bins];
  };

  std::unique_ptr<Scratch> scratch() const override { return std::make_unique<PdmScratch>(); }

  void evaluate(std::size_t first, std::size_t count, double* power,
                Scratch& scratch) const override {
    auto& sc = static_cast<PdmScratch&>(scratch);
    for (std::size_t k = 0; k < count; ++k) power[k] = at(grid_.at(first + k), sc);
  }

  double power_at(double f) const override {
    PdmScratch sc;
    return at(f, sc);
  }

  std::size_t observations() const override { return observations_; }

 private:
  struct Band {
    std::vector<double> t, y;
  };

  double at(double f, PdmScratch& sc) const {
    double within = 0, within_dof = 0;
    for (const Band& b : bands_) {
      std::fill(std::begin(sc.count), std::end(sc.count), 0.0);
      std::fill(std::begin(sc.sum), std::end(sc.sum), 0.0);
      std::fill(std::begin(sc.sum2), std::end(sc.sum2), 0.0);
      const std::size_t n = b.t.size();
      for (std::size_t i = 0; i < n; ++i) {
        const double x = f * b.t[i];
        const double phase = x - std::floor(x);
        int bin = static_cast<int>(phase * bins + 0.5);
        if (bin >= bins) bin -= bins;
        const double y = b.y[i];
        sc.count[bin] += 1;
        sc.sum[bin] += y;
        sc.sum2[bin] += y * y;
      }
      for (int j = 0; j < bins; ++j) {
        if (sc.count[j] == 0) continue;
        within += sc.sum2[j] - sc.sum[j] * sc.sum[j] / sc.count[j];
        within_dof += sc.count[j] - 1;
      }
    }
    if (!(within_dof > 0) || !(total_ > 0)) return 0;
    return 1 - (within / within_dof) / (total_ / total_dof_);
  }

  FrequencyGrid grid_;
  std::vector<Band> bands_;
  double total_ = 0, total_dof_ = 0;
  std::size_t observations_ = 0;
};

// Evaluates the whole grid, split into blocks that threads take in turn; the
// calling thread reports progress. Returns false when cancelled.
bool evaluate_grid(const Model& model, const FrequencyGrid& grid, unsigned threads,
                   const SearchProgress& progress, std::vector<double>& power) {
  using clock = std::chrono::steady_clock;
  constexpr auto report_every = std::chrono::milliseconds(40);
  const std::size_t block_size = tessivar::block_size(model.observations());
  const std::size_t blocks = (grid.count + block_size - 1) / block_size;
  if (threads == 0) {
    // Two million observation visits (about a millisecond) per thread keep the
    // cost of starting threads small beside the work.
    const double work = static_cast<double>(grid.count) * static_cast<double>(model.observations());
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::clamp(work / 2e6, 1.0, static_cast<double>(cores)));
  }
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(blocks, 1)));

  std::atomic<std::size_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  auto run_block = [&](std::size_t block, Model::Scratch& scratch) {
    const std::size_t first = block * block_size;
    const std::size_t count = std::min(block_size, grid.count - first);
    model.evaluate(first, count, power.data() + first, scratch);
    done.fetch_add(count, std::memory_order_relaxed);
  };

  if (threads <= 1) {
    auto scratch = model.scratch();
    auto last = clock::now();
    for (std::size_t block = 0; block < blocks; ++block) {
      run_block(block, *scratch);
      if (progress && clock::now() - last >= report_every) {
        last = clock::now();
        if (!progress(done.load(), grid.count)) return false;
      }
    }
    if (progress && !progress(grid.count, grid.count)) return false;
    return true;
  }

  std::vector<std::unique_ptr<Model::Scratch>> scratches;
  for (unsigned i = 0; i < threads; ++i) scratches.push_back(model.scratch());
  std::mutex mutex;
  std::condition_variable finished;
  unsigned running = threads;
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    workers.emplace_back([&, i] {
      for (;;) {
        if (stop.load(std::memory_order_relaxed)) break;
        const std::size_t block = next.fetch_add(1);
        if (block >= blocks) break;
        run_block(block, *scratches[i]);
      }
      std::lock_guard lock(mutex);
      if (--running == 0) finished.notify_one();
    });
  }
  bool cancelled = false;
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, report_every);
      if (running > 0 && progress && !cancelled) {
        lock.unlock();
        if (!progress(done.load(), grid.count)) {
          cancelled = true;
          stop = true;
        }
        lock.lock();
      }
    }
  }
  for (std::thread& t : workers) t.join();
  if (cancelled) return false;
  if (progress && !progress(grid.count, grid.count)) return false;
  return true;
}

// The best local maxima, each refined between its grid neighbours.
std::vector<Peak> find_peaks(const Model& model, PeriodMethod method, const FrequencyGrid& grid,
                             const std::vector<double>& power, std::size_t top) {
  std::vector<std::size_t> maxima;
  for (std::size_t i = 1; i + 1 < power.size(); ++i)
    if (power[i] > power[i - 1] && power[i] >= power[i + 1]) maxima.push_back(i);
  // Refining may reorder close rivals, so a few more than asked are refined.
  const std::size_t candidates = std::min(maxima.size(), top + 2);
  std::partial_sort(maxima.begin(), maxima.begin() + static_cast<std::ptrdiff_t>(candidates),
                    maxima.end(), [&](std::size_t a, std::size_t b) {
                      return power[a] != power[b] ? power[a] > power[b] : a < b;
                    });
  std::vector<Peak> peaks;
  for (std::size_t c = 0; c < candidates; ++c) {
    const std::size_t i = maxima[c];
    const double lo = grid.at(i - 1), hi = grid.at(i + 1);
    // A fine sub-grid between the neighbours, then (the Lomb-Scargle power
    // being smooth there) the vertex of the parabola through the best three.
    constexpr std::size_t sub = 64;
    const double h = (hi - lo) / sub;
    double fine[sub + 1];
    model.powers_on(lo, h, sub + 1, fine);
    std::size_t j = 1;
    for (std::size_t k = 1; k < sub; ++k)
      if (fine[k] > fine[j]) j = k;
    double best_f = lo + h * static_cast<double>(j), best_p = fine[j];
    if (method == PeriodMethod::lomb_scargle) {
      const double below = fine[j - 1], at = fine[j], above = fine[j + 1];
      const double curvature = below - 2 * at + above;
      if (curvature < 0) {
        const double f = lo + h * (static_cast<double>(j) + 0.5 * (below - above) / curvature);
        const double p = model.power_at(f);
        if (p > best_p) best_p = p, best_f = f;
      }
    }
    peaks.push_back({best_f, 1 / best_f, best_p});
  }
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const Peak& a, const Peak& b) { return a.power > b.power; });
  if (peaks.size() > top) peaks.resize(top);
  return peaks;
}

}  // namespace

FrequencyGrid make_frequency_grid(double baseline, const GridOptions& options) {
  if (!(baseline > 0) || !std::isfinite(baseline))
    fail("the observations span no time: a period search needs them at different times");
  const double oversample = options.oversample;
  if (!(oversample > 0) || !std::isfinite(oversample))
    fail("the oversampling must be a positive number, not " + text_of(oversample));
  const double min_period = options.min_period.value_or(default_min_period);
  const double max_period = options.max_period.value_or(baseline / 2);
  if (!(min_period > 0) || !std::isfinite(min_period))
    fail("the minimum period must be a positive number of days, not " + text_of(min_period));
  if (!(max_period > min_period) || !std::isfinite(max_period))
    fail("the period range " + text_of(min_period) + " d to " + text_of(max_period) +
         " d is empty: the maximum period must exceed the minimum");
  FrequencyGrid grid;
  grid.f_min = 1 / max_period;
  grid.step = 1 / (oversample * baseline);
  const double steps = (1 / min_period - grid.f_min) / grid.step;
  const double count = std::floor(steps + 1e-9) + 1;
  if (!(count <= static_cast<double>(max_grid_frequencies)))
    fail("the frequency grid would hold " + text_of(std::round(count)) +
         " frequencies, more than " + std::to_string(max_grid_frequencies) +
         ": raise the minimum period, lower the maximum period or lower the oversampling");
  grid.count = static_cast<std::size_t>(count);
  return grid;
}

PeriodSearch search_periods(std::span<const BandSeries> bands, const PeriodSearchOptions& options) {
  if (bands.empty()) fail("there are no observations to search");
  double t_min = std::numeric_limits<double>::infinity(), t_max = -t_min;
  for (const BandSeries& band : bands)
    for (double t : band.time)
      if (std::isfinite(t)) t_min = std::min(t_min, t), t_max = std::max(t_max, t);
  std::vector<Prepared> prepared;
  // Lomb-Scargle is the same whatever the time origin, and most accurate with
  // it in the middle; phase dispersion counts phases from the first observation.
  const double t_ref = !std::isfinite(t_min)                 ? 0
                       : options.method == PeriodMethod::pdm ? t_min
                                                             : (t_min + t_max) / 2;
  for (const BandSeries& band : bands) prepared.push_back(prepare(band, t_ref));

  PeriodSearch result;
  result.grid = make_frequency_grid(t_max - t_min, options.grid);
  std::unique_ptr<Model> model;
  if (options.method == PeriodMethod::pdm)
    model = std::make_unique<PhaseDispersion>(std::move(prepared), result.grid);
  else
    model = std::make_unique<LombScargle>(std::move(prepared), result.grid);

  std::vector<double> power(result.grid.count);
  if (!evaluate_grid(*model, result.grid, options.threads, options.progress, power)) {
    result.cancelled = true;
    return result;
  }
  result.peaks = find_peaks(*model, options.method, result.grid, power, options.top);
  if (options.keep_periodogram) result.power = std::move(power);
  return result;
}

}  // namespace tessivar
