// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/nufft.h"

#include <fftw3.h>
#include <gsl/gsl_integration.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>

#include "analysis/cpu_features.h"
#include "analysis/period/usable_cpus.h"

namespace tessivar {
namespace {

using cplx = std::complex<double>;
constexpr double two_pi = 2 * std::numbers::pi;
constexpr int max_width = 16;

// x - round(x), exactly: below 2^51, adding and taking away 1.5 * 2^52 rounds
// to a whole number (to nearest) without a call into the library.
double reduced(double x) {
  constexpr double shift = 6755399441055744.0;
  if (!(std::abs(x) < 0x1p51)) return x - std::nearbyint(x);
  return x - ((x + shift) - shift);
}

// a * b for complex numbers, without the library's checks for infinities.
cplx times(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// (h c) t reduced to a turn, with h c and the product by t formed without
// rounding error, so that a large t or h loses nothing beyond the last bit
// of the result.
double turn_of(double h, double c, double t) {
  const double hc = h * c, hc_lo = std::fma(h, c, -hc);
  const double p = hc * t, p_lo = std::fma(hc, t, -p);
  return reduced(reduced(p) + (p_lo + hc_lo * t));
}

// m a reduced to a turn, a within half a turn.
double multiple_turn(double m, double a) {
  const double p = m * a, p_lo = std::fma(m, a, -p);
  return reduced(reduced(p) + p_lo);
}

// FFTW's planner is one per process and not safe to call from two threads at
// once; searches may run side by side, so planning takes this lock. Executing
// a plan needs none.
std::mutex& planner_lock() {
  static std::mutex lock;
  return lock;
}

struct FftwFree {
  void operator()(void* p) const { fftw_free(p); }
};
using Buffer = std::unique_ptr<cplx[], FftwFree>;

Buffer make_buffer(std::size_t n) {
  auto* p = static_cast<cplx*>(fftw_malloc(sizeof(cplx) * n));
  if (!p) throw std::bad_alloc();
  return Buffer(p);
}

class Plan {
 public:
  Plan(std::size_t n, cplx* buffer) {
    std::lock_guard lock(planner_lock());
    auto* b = reinterpret_cast<fftw_complex*>(buffer);
    plan_ = fftw_plan_dft_1d(static_cast<int>(n), b, b, FFTW_BACKWARD, FFTW_ESTIMATE);
    if (!plan_) throw std::bad_alloc();
  }
  ~Plan() {
    std::lock_guard lock(planner_lock());
    fftw_destroy_plan(plan_);
  }
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
  // In place on a buffer of the planned size from make_buffer().
  void run(cplx* buffer) const {
    auto* b = reinterpret_cast<fftw_complex*>(buffer);
    fftw_execute_dft(plan_, b, b);
  }

 private:
  fftw_plan plan_;
};

// Runs task(i) for i < tasks on up to threads threads.
template <class Task>
void parallel_for(std::size_t tasks, unsigned threads, const Task& task) {
  const unsigned used = static_cast<unsigned>(std::min<std::size_t>(threads, tasks));
  if (used <= 1) {
    for (std::size_t i = 0; i < tasks; ++i) task(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr fault;  // the first a task threw; the others then stop
  auto work = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < tasks;) task(i);
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!fault) fault = std::current_exception();
      next = tasks;
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(used - 1);
  try {
    for (unsigned i = 1; i < used; ++i) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked (a process's limit): those started and this
    // one share the tasks.
  }
  work();
  for (std::thread& w : workers) w.join();
  if (fault) std::rethrow_exception(fault);
}

// The smallest 2^a 3^b 5^c at least n, even: sizes FFTW transforms fastest.
std::size_t fft_size(std::size_t n) {
  n = std::max<std::size_t>(n, 2);
  for (std::size_t m = n + (n & 1);; m += 2) {
    std::size_t r = m;
    for (std::size_t p : {2, 3, 5})
      while (r % p == 0) r /= p;
    if (r == 1) return m;
  }
}

// The kernel exp(beta (sqrt(1 - z^2) - 1)) on [-1, 1], spanning `width` grid
// points, held as one polynomial per grid point in the point's offset.
class Kernel {
 public:
  static constexpr int max_degree = max_width + 5;

  // Width and shape as the reference sets them for the grid's upsampling:
  // two, or any other factor (a smaller grid, a wider kernel).
  static int width_for(double tolerance, double upsampling) {
    const double w = upsampling == 2
                         ? std::ceil(-std::log10(tolerance / 10))
                         : 1 + std::ceil(-std::log(tolerance) /
                                         (std::numbers::pi * std::sqrt(1 - 1 / upsampling)));
    return std::max(2, static_cast<int>(w));
  }

  Kernel(double tolerance, double upsampling) {
    width = std::min(width_for(tolerance, upsampling), max_width);
    beta =
        upsampling == 2 ? 2.30 * width : 0.97 * std::numbers::pi * (1 - 0.5 / upsampling) * width;
    half = 0.5 * width;
    degree = std::min(width + 4, max_degree);
    fit();
  }

  double at(double z) const {
    return std::abs(z) >= 1 ? 0.0 : std::exp(beta * (std::sqrt(1 - z * z) - 1));
  }

  // Monomial coefficients in v = 2 delta - 1 of the kernel at grid points
  // first .. first + width - 1 for a point at first - half + delta grid
  // units, delta in [0, 1): coefficient d of point i at [d][i], zero for i
  // from width to max_width.
  const double (&coefficients() const)[max_degree + 1][max_width] { return coef_; }

  int width = 0, degree = 0;
  double beta = 0, half = 0;

 private:
  // Chebyshev interpolation of each grid point's piece, then its monomials in
  // v = 2 delta - 1; on [-1, 1] and at these degrees the change of basis
  // loses little (the sums keep tolerances down to 1e-12).
  void fit() {
    const int nodes = degree + 1;
    for (int i = 0; i < max_width; ++i) {
      double cheb[max_degree + 1] = {};
      if (i < width) {
        double f[max_degree + 1];
        for (int q = 0; q < nodes; ++q) {
          const double v = std::cos(std::numbers::pi * (q + 0.5) / nodes);
          const double delta = 0.5 * (v + 1);
          f[q] = at((delta + i) / half - 1);
        }
        for (int d = 0; d < nodes; ++d) {
          double s = 0;
          for (int q = 0; q < nodes; ++q)
            s += f[q] * std::cos(std::numbers::pi * d * (q + 0.5) / nodes);
          cheb[d] = (d == 0 ? 1.0 : 2.0) * s / nodes;
        }
      }
      // T_0 = 1, T_1 = v, T_{d+1} = 2 v T_d - T_{d-1}, as monomial coefficients.
      double t_prev[max_degree + 1] = {1}, t_cur[max_degree + 1] = {0, 1};
      double mono[max_degree + 1] = {};
      mono[0] += cheb[0];
      if (degree >= 1) mono[1] += cheb[1];
      for (int d = 2; d <= degree; ++d) {
        double t_next[max_degree + 1] = {};
        for (int p = 0; p <= degree; ++p) {
          t_next[p] = -t_prev[p] + (p > 0 ? 2 * t_cur[p - 1] : 0.0);
        }
        for (int p = 0; p <= degree; ++p) mono[p] += cheb[d] * t_next[p];
        std::copy(std::begin(t_cur), std::end(t_cur), std::begin(t_prev));
        std::copy(std::begin(t_next), std::end(t_next), std::begin(t_cur));
      }
      for (int d = 0; d <= degree; ++d) coef_[d][i] = mono[d];
    }
  }

  double coef_[max_degree + 1][max_width] = {};
};

// One segment's points spread onto the grids of the sets being transformed.
struct Spread {
  const Kernel& kernel;
  const std::size_t* order;  // the points, in the order they are added
  std::size_t count;
  const std::size_t* first;  // per point: first grid point, offset, phase
  const double* delta;
  const cplx* phase;
  const cplx* const* strengths;  // per set
  cplx* const* grids;
  std::size_t sets;
};

// Lanes: the kernel's width rounded up to whole vectors; the lanes past the
// width hold zeros and land in cells the segment owns or in the grid's tail.
template <int Lanes>
[[gnu::always_inline]] inline void spread_points(const Spread& job) {
  const auto& coef = job.kernel.coefficients();
  const int degree = job.kernel.degree;
  for (std::size_t p = 0; p < job.count; ++p) {
    const std::size_t j = job.order[p];
    const double v = 2 * job.delta[j] - 1;
    double k[Lanes];
    for (int i = 0; i < Lanes; ++i) k[i] = coef[degree][i];
    for (int d = degree - 1; d >= 0; --d)
      for (int i = 0; i < Lanes; ++i) k[i] = k[i] * v + coef[d][i];
    double k2[2 * Lanes];
    for (int i = 0; i < Lanes; ++i) k2[2 * i] = k2[2 * i + 1] = k[i];
    const cplx phase = job.phase[j];
    for (std::size_t set = 0; set < job.sets; ++set) {
      const cplx s = times(job.strengths[set][j], phase);
      double* cell = reinterpret_cast<double*>(job.grids[set] + job.first[j]);
      for (int i = 0; i < 2 * Lanes; i += 2) {
        cell[i] += k2[i] * s.real();
        cell[i + 1] += k2[i + 1] * s.imag();
      }
    }
  }
}

[[gnu::always_inline]] inline void by_lanes(const Spread& job) {
  switch ((job.kernel.width + 3) / 4) {
    case 1: return spread_points<4>(job);
    case 2: return spread_points<8>(job);
    case 3: return spread_points<12>(job);
    default: return spread_points<16>(job);
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void spread_avx2(const Spread& job) { by_lanes(job); }
#endif
void spread_plain(const Spread& job) { by_lanes(job); }

void spread(const Spread& job) {
#if defined(__x86_64__)
  static const bool avx2 = cpu_has_avx2_fma();
  if (avx2) return spread_avx2(job);
#endif
  spread_plain(job);
}

// The spreading and the transforms, about nanoseconds on one core (as
// measured), on a grid `upsampling` times the frequencies.
double cost_of(std::size_t points, std::size_t spreads, std::size_t count, double tolerance,
               double upsampling) {
  const double cells = upsampling * static_cast<double>(count);
  return 1.0 * static_cast<double>(points * spreads) * Kernel::width_for(tolerance, upsampling) +
         0.6 * static_cast<double>(spreads) * cells * std::log2(cells + 2);
}

// The grid twice the frequencies, or 1.25 times them with a wider kernel
// where the transforms cost more than the spreading.
double upsampling_for(std::size_t points, std::size_t spreads, std::size_t count,
                      double tolerance) {
  return Kernel::width_for(tolerance, 1.25) <= max_width &&
                 cost_of(points, spreads, count, tolerance, 1.25) <
                     cost_of(points, spreads, count, tolerance, 2)
             ? 1.25
             : 2.0;
}

// 1 / (half * transform) for modes 0..count-1 of a grid of n points: the
// factor that undoes the spreading.
std::vector<double> deconvolution(const Kernel& kernel, std::size_t n, std::size_t count,
                                  unsigned threads) {
  const std::size_t q = static_cast<std::size_t>(2 * kernel.width + 10);
  gsl_integration_glfixed_table* table = gsl_integration_glfixed_table_alloc(q);
  if (!table) throw std::bad_alloc();
  std::vector<double> z(q), wphi(q);
  for (std::size_t i = 0; i < q; ++i) {
    double x = 0, w = 0;
    gsl_integration_glfixed_point(0, 1, i, &x, &w, table);
    z[i] = x;
    wphi[i] = 2 * w * kernel.at(x);
  }
  gsl_integration_glfixed_table_free(table);
  const double unit = two_pi * kernel.half / static_cast<double>(n);
  std::vector<double> out(count);
  // Runs of modes, each seeded with exact cosines and then advanced by the
  // Chebyshev recurrence cos((k + 1) a) = 2 cos(a) cos(k a) - cos((k - 1) a).
  constexpr std::size_t run = 512;
  parallel_for((count + run - 1) / run, threads, [&](std::size_t r) {
    const std::size_t first = r * run, last = std::min(count, first + run);
    std::vector<double> prev(q), cur(q), two_cos(q);
    for (std::size_t i = 0; i < q; ++i) {
      const double a = unit * z[i];
      prev[i] = std::cos(a * (static_cast<double>(first) - 1));
      cur[i] = std::cos(a * static_cast<double>(first));
      two_cos[i] = 2 * std::cos(a);
    }
    for (std::size_t k = first; k < last; ++k) {
      double s = 0;
      for (std::size_t i = 0; i < q; ++i) {
        s += wphi[i] * cur[i];
        const double next = two_cos[i] * cur[i] - prev[i];
        prev[i] = cur[i];
        cur[i] = next;
      }
      out[k] = 1 / (kernel.half * s);
    }
  });
  return out;
}

}  // namespace

std::vector<std::vector<cplx>> nufft_sums(std::span<const double> t,
                                          std::span<const NufftStrengths> sets,
                                          const NufftGrid& grid, const NufftOptions& options) {
  // Points in time order reach the grid in order, a few runs of them per
  // harmonic; in any other order every point would be a cache miss. So
  // unordered times are put in order first.
  if (!std::is_sorted(t.begin(), t.end())) {
    std::vector<std::size_t> by_time(t.size());
    for (std::size_t j = 0; j < by_time.size(); ++j) by_time[j] = j;
    std::stable_sort(by_time.begin(), by_time.end(),
                     [&](std::size_t a, std::size_t b) { return t[a] < t[b]; });
    std::vector<double> sorted_t(t.size());
    std::vector<std::vector<cplx>> sorted_s(sets.size(), std::vector<cplx>(t.size()));
    std::vector<NufftStrengths> sorted_sets(sets.begin(), sets.end());
    for (std::size_t j = 0; j < by_time.size(); ++j) sorted_t[j] = t[by_time[j]];
    for (std::size_t i = 0; i < sets.size(); ++i) {
      for (std::size_t j = 0; j < by_time.size(); ++j) sorted_s[i][j] = sets[i].s[by_time[j]];
      sorted_sets[i].s = sorted_s[i];
    }
    return nufft_sums(sorted_t, sorted_sets, grid, options);
  }
  const std::size_t N = t.size(), M = grid.count;
  unsigned threads = options.threads;
  if (threads == 0) threads = usable_cpus();
  std::vector<std::vector<cplx>> result(sets.size());
  unsigned harmonics = 0;
  for (std::size_t i = 0; i < sets.size(); ++i) {
    result[i].assign(std::size_t{sets[i].harmonics} * M, cplx{});
    harmonics = std::max(harmonics, sets[i].harmonics);
  }
  if (M == 0 || N == 0 || harmonics == 0) return result;

  const double tolerance = std::clamp(options.tolerance, 1e-14, 1e-1);
  std::size_t spreads = 0;
  for (const NufftStrengths& set : sets) spreads += set.harmonics;
  const double upsampling = upsampling_for(N, spreads, M, tolerance);
  const Kernel kernel(tolerance, upsampling);
  const int w = kernel.width;
  const std::size_t n = fft_size(std::max<std::size_t>(
      static_cast<std::size_t>(std::ceil(upsampling * static_cast<double>(M))),
      2 * static_cast<std::size_t>(w)));
  const std::size_t m = M / 2;  // frequency k is mode k - m
  const std::vector<double> correction = deconvolution(kernel, n, std::max(m, M - m) + 1, threads);

  // Per point: a, the turns of df t; e, exp(2 pi i (f0 + m df) t), which
  // moves mode 0 to frequency m. Harmonic h takes h a and e^h.
  std::vector<double> a(N);
  std::vector<cplx> e(N);
  parallel_for((N + 4095) / 4096, threads, [&](std::size_t b) {
    for (std::size_t j = b * 4096; j < std::min(N, b * 4096 + 4096); ++j) {
      a[j] = turn_of(1, grid.df, t[j]);
      const double turns =
          reduced(turn_of(1, grid.f0, t[j]) + multiple_turn(static_cast<double>(m), a[j]));
      e[j] = std::polar(1.0, two_pi * turns);
    }
  });
  std::vector<cplx> e_h = e;

  // The grid in segments, fixed by its size alone; a point belongs to the
  // segment of its first grid point. Segments are spread two passes apart,
  // even ones then odd ones, so that no two threads touch one cell; the grid
  // carries width extra cells for the points near its end, folded back after.
  const std::size_t segment = std::max<std::size_t>(n / 64, 4 * static_cast<std::size_t>(w));
  const std::size_t segments = (n + segment - 1) / segment;
  std::vector<std::size_t> first(N), order(N), start(segments + 1);
  std::vector<double> delta(N);

  std::vector<Buffer> buffers;
  std::vector<std::size_t> active;
  for (std::size_t i = 0; i < sets.size(); ++i) buffers.push_back(make_buffer(n + max_width));
  const Plan plan(n, buffers.empty() ? nullptr : buffers[0].get());

  for (unsigned h = 1; h <= harmonics; ++h) {
    active.clear();
    for (std::size_t i = 0; i < sets.size(); ++i)
      if (sets[i].harmonics >= h) active.push_back(i);
    if (h > 1)
      for (std::size_t j = 0; j < N; ++j) e_h[j] = times(e_h[j], e[j]);
    // Each point's first grid point and offset, then the points by segment.
    std::fill(start.begin(), start.end(), 0);
    const double nd = static_cast<double>(n);
    for (std::size_t j = 0; j < N; ++j) {
      const double u = multiple_turn(h, a[j]) * nd;  // grid units, within half the grid
      double l0 = std::ceil(u - kernel.half);
      delta[j] = l0 - u + kernel.half;
      if (delta[j] >= 1) delta[j] -= 1, l0 -= 1;  // rounding at a cell's edge
      if (delta[j] < 0) delta[j] += 1, l0 += 1;
      if (l0 < 0) l0 += nd;
      if (l0 >= nd) l0 -= nd;
      first[j] = static_cast<std::size_t>(l0);
      ++start[first[j] / segment + 1];
    }
    for (std::size_t s = 0; s < segments; ++s) start[s + 1] += start[s];
    {
      std::vector<std::size_t> fill(start.begin(), start.end() - 1);
      for (std::size_t j = 0; j < N; ++j) order[fill[first[j] / segment]++] = j;
    }
    for (std::size_t i : active)
      std::fill(buffers[i].get(), buffers[i].get() + n + max_width, cplx{});
    std::vector<const cplx*> strengths;
    std::vector<cplx*> grids;
    for (std::size_t i : active)
      strengths.push_back(sets[i].s.data()), grids.push_back(buffers[i].get());
    for (std::size_t parity = 0; parity < 2; ++parity) {
      parallel_for((segments + 1 - parity) / 2, threads, [&](std::size_t s2) {
        const std::size_t s = 2 * s2 + parity;
        const Spread job{kernel,
                         order.data() + start[s],
                         start[s + 1] - start[s],
                         first.data(),
                         delta.data(),
                         e_h.data(),
                         strengths.data(),
                         grids.data(),
                         active.size()};
        spread(job);
      });
    }
    parallel_for(active.size(), threads, [&](std::size_t a_i) {
      cplx* b = buffers[active[a_i]].get();
      for (std::size_t q = 0; q < static_cast<std::size_t>(max_width); ++q) b[q] += b[n + q];
      plan.run(b);
      cplx* out = result[active[a_i]].data() + std::size_t{h - 1} * M;
      for (std::size_t k = 0; k < M; ++k) {
        const std::size_t mode = k >= m ? k - m : n - (m - k);
        out[k] = b[mode] * correction[k >= m ? k - m : m - k];
      }
    });
  }
  return result;
}

double nufft_cost(std::size_t points, std::size_t spreads, std::size_t count, double tolerance) {
  tolerance = std::clamp(tolerance, 1e-14, 1e-1);
  const double upsampling = upsampling_for(points, spreads, count, tolerance);
  // Beside the spreading and the transforms: the kernel's transform and
  // taking out the results.
  return cost_of(points, spreads, count, tolerance, upsampling) +
         static_cast<double>(count) * (20.0 + 2.0 * static_cast<double>(spreads));
}

HarmonicGridSums harmonic_grid_sums(std::span<const double> t, std::span<const double> w,
                                    std::span<const double> y, const NufftGrid& grid,
                                    unsigned terms, const NufftOptions& options) {
  std::vector<cplx> ws(t.size()), wys(t.size());
  for (std::size_t j = 0; j < t.size(); ++j) ws[j] = w[j], wys[j] = w[j] * y[j];
  const NufftStrengths sets[] = {{ws, 2 * terms}, {wys, terms}};
  auto sums = nufft_sums(t, sets, grid, options);
  HarmonicGridSums out;
  out.count = grid.count;
  out.w = std::move(sums[0]);
  out.wy = std::move(sums[1]);
  return out;
}

std::vector<cplx> direct_sums(std::span<const double> t, std::span<const cplx> s,
                              const NufftGrid& grid, unsigned harmonics) {
  const std::size_t M = grid.count;
  std::vector<cplx> out(std::size_t{harmonics} * M);
  for (unsigned h = 1; h <= harmonics; ++h)
    for (std::size_t k = 0; k < M; ++k) {
      const long double f = static_cast<long double>(grid.f0) +
                            static_cast<long double>(k) * static_cast<long double>(grid.df);
      long double re = 0, im = 0;
      for (std::size_t j = 0; j < t.size(); ++j) {
        long double turns = static_cast<long double>(h) * f * static_cast<long double>(t[j]);
        turns -= std::nearbyint(turns);
        const long double x = 2 * std::numbers::pi_v<long double> * turns;
        const long double c = std::cos(x), sn = std::sin(x);
        re += c * s[j].real() - sn * s[j].imag();
        im += sn * s[j].real() + c * s[j].imag();
      }
      out[std::size_t{h - 1} * M + k] = {static_cast<double>(re), static_cast<double>(im)};
    }
  return out;
}

}  // namespace tessivar
