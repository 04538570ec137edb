// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "analysis/period/model.h"

namespace tessivar::period_search {
namespace {

// The bands as one series: each band about its own mean, its weights scaled
// by its share of the total, so that they sum to one.
struct Pooled {
  std::vector<double> t, y, w;  // t from the first observation: never negative
  double origin = 0;            // the first observation's time, as the bands count it
  double yy = 0;
};

Pooled pool(const std::vector<Prepared>& bands) {
  Pooled p;
  double total = 0;
  for (const Prepared& b : bands) total += b.weight_sum;
  for (const Prepared& b : bands) {
    const double share = b.weight_sum / total;
    for (std::size_t i = 0; i < b.t.size(); ++i) {
      p.t.push_back(b.t[i]);
      p.y.push_back(b.y[i]);
      p.w.push_back(b.w[i] * share);
      p.yy += b.w[i] * share * b.y[i] * b.y[i];
    }
  }
  if (!p.t.empty()) p.origin = *std::min_element(p.t.begin(), p.t.end());
  for (double& t : p.t) t -= p.origin;
  return p;
}

// The fraction of a number not below 0, by truncation: far quicker than
// floor() where the processor has no rounding instruction for it.
inline double fraction(double x) { return x - static_cast<double>(static_cast<std::int64_t>(x)); }

// The signal residue of a box holding weight r and weighted sum s of the
// magnitudes about their mean (Kovacs, Zucker & Mazeh 2002): the chi-square
// the box removes. Only a box fainter than the rest counts: a transit or an
// eclipse.
inline double residue(double r, double s) {
  return s > 0 && r > 0 && r < 1 ? s * s / (r * (1 - r)) : 0.0;
}

// Bins a box of the shortest duration spans: enough that a box's edges fall
// within a third of it of where the exact search puts them.
constexpr double bins_per_shortest = 3.0;
constexpr std::size_t max_bins = 1 << 16;
constexpr std::size_t ways = 4;

class BoxLeastSquares final : public Model {
 public:
  BoxLeastSquares(const std::vector<Prepared>& bands, std::vector<double> durations)
      : series_(pool(bands)), durations_(std::move(durations)) {
    std::sort(durations_.begin(), durations_.end());
    merge_neighbours();
  }

  struct BlsScratch : Scratch {
    std::vector<double> weight, sum;
    std::vector<std::uint64_t> phase;  // per observation, for the grid
  };
  std::unique_ptr<Scratch> scratch() const override { return std::make_unique<BlsScratch>(); }

  // On the binned phase grid: the observations' weights and sums in bins, a
  // box a whole number of bins wide at every bin's start. Each observation's
  // phase is a 64-bit fraction of a turn, seeded at the run's first frequency
  // and advanced by the grid's step exactly modulo one turn; its bin comes
  // from the top bits, without floor or division.
  void evaluate(std::size_t first, std::size_t count, double* power,
                Scratch& scratch) const override {
    auto& s = static_cast<BlsScratch&>(scratch);
    const std::size_t n = grid_t_.size();
    s.phase.resize(n);
    const double f0 = grid_.at(first);
    for (std::size_t i = 0; i < n; ++i) s.phase[i] = fixed_turn(f0, grid_t_[i]);
    for (std::size_t k = 0; k < count; ++k) {
      const double f = grid_.at(first + k);
      const std::size_t bins = bins_for(f, bins_per_shortest);
      // Four tables, each taking every fourth observation: neighbours in
      // time mostly share a bin, and would otherwise wait on each other's sums.
      const std::size_t stride = 2 * bins + 1;
      s.weight.assign(ways * stride, 0.0);
      s.sum.assign(ways * stride, 0.0);
      const std::uint64_t scale = bins;
      std::uint64_t* const phase = s.phase.data();
      const std::uint64_t* const step = step_.data();
      const double* const w = grid_w_.data();
      const double* const wy = grid_wy_.data();
      double* const weight = s.weight.data();
      double* const sum = s.sum.data();
      std::size_t i = 0;
      for (; i + ways <= n; i += ways) {
        for (std::size_t h = 0; h < ways; ++h) {
          const auto b = static_cast<std::size_t>(((phase[i + h] >> 32) * scale) >> 32);
          weight[h * stride + b] += w[i + h];
          sum[h * stride + b] += wy[i + h];
          phase[i + h] += step[i + h];
        }
      }
      for (; i < n; ++i) {
        const auto b = static_cast<std::size_t>(((phase[i] >> 32) * scale) >> 32);
        weight[b] += w[i];
        sum[b] += wy[i];
        phase[i] += step[i];
      }
      for (std::size_t h = 1; h < ways; ++h) {
        for (std::size_t b = 0; b < bins; ++b) {
          weight[b] += weight[h * stride + b];
          sum[b] += sum[h * stride + b];
        }
      }
      power[k] = boxes(f, bins, s).residue / series_.yy;
    }
  }

  double power_at(double frequency) const override { return exact(frequency).residue / series_.yy; }

  std::size_t observations() const override { return series_.t.size(); }

  void set_grid(const FrequencyGrid& grid) {
    grid_ = grid;
    step_.resize(grid_t_.size());
    for (std::size_t i = 0; i < grid_t_.size(); ++i) step_[i] = fixed_turn(grid.step, grid_t_[i]);
    wy_.resize(series_.t.size());
    for (std::size_t i = 0; i < series_.t.size(); ++i) wy_[i] = series_.w[i] * series_.y[i];
  }

  // The grid's bins are a third of the shortest box wide in time at every
  // frequency: observations within a twelfth of it of each other (a space
  // telescope's neighbouring cadences) fall in one bin or its neighbour at
  // any, and the grid takes each such run once, at its weighted mean time.
  void merge_neighbours() {
    const std::size_t n = series_.t.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return series_.t[a] < series_.t[b]; });
    const double span = durations_.empty() ? 0.0 : durations_.front() / (4 * bins_per_shortest);
    for (std::size_t k = 0; k < n;) {
      const double start = series_.t[order[k]];
      double w = 0, wt = 0, wy = 0;
      for (; k < n && series_.t[order[k]] - start <= span; ++k) {
        const std::size_t i = order[k];
        w += series_.w[i];
        wt += series_.w[i] * series_.t[i];
        wy += series_.w[i] * series_.y[i];
      }
      grid_t_.push_back(w > 0 ? wt / w : start);
      grid_w_.push_back(w);
      grid_wy_.push_back(wy);
    }
  }

  // The fractional turns of f t as a 64-bit fraction, from an error-free
  // product; whole turns drop out in the wrap-around of the integer.
  static std::uint64_t fixed_turn(double f, double t) {
    const double p = f * t, p_lo = std::fma(f, t, -p);
    double turn = (p - std::floor(p)) + p_lo;
    turn -= std::floor(turn);  // in [0, 1]
    return static_cast<std::uint64_t>(std::ldexp(turn, 62)) << 2;
  }

  // The best box at a frequency, its edges at observations.
  struct Best {
    double residue = 0;
    double duration = 0;
    double start = 0;  // phase of the box's start
    double r = 0, s = 0;
    double in_w2 = 0, out_w2 = 0;  // sums of the squared weights in and out
  };

  Best exact(double frequency) const {
    const std::size_t n = series_.t.size();
    std::vector<std::size_t> order(n);
    std::vector<double> phase(n);
    for (std::size_t i = 0; i < n; ++i) phase[i] = fraction(series_.t[i] * frequency);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return phase[a] < phase[b]; });
    // The sorted series twice over, the second a cycle on, for boxes across phase 0.
    std::vector<double> ph(2 * n), cw(2 * n + 1, 0.0), cs(2 * n + 1, 0.0), c2(2 * n + 1, 0.0);
    for (std::size_t j = 0; j < 2 * n; ++j) {
      const std::size_t i = order[j % n];
      ph[j] = phase[i] + (j < n ? 0.0 : 1.0);
      cw[j + 1] = cw[j] + series_.w[i];
      cs[j + 1] = cs[j] + series_.w[i] * series_.y[i];
      c2[j + 1] = c2[j] + series_.w[i] * series_.w[i];
    }
    Best best;
    for (const double d : durations_) {
      const double q = d * frequency;
      if (!(q < 0.5)) continue;
      std::size_t end = 0;
      for (std::size_t i = 0; i < n; ++i) {
        end = std::max(end, i);
        while (end < i + n && ph[end] < ph[i] + q) ++end;
        const double r = cw[end] - cw[i], s = cs[end] - cs[i];
        const double v = residue(r, s);
        if (v > best.residue) {
          best = {v, d, ph[i], r, s, c2[end] - c2[i], c2[n] - (c2[end] - c2[i])};
        }
      }
    }
    return best;
  }

  const Pooled& series() const { return series_; }

  // The best box's residue on the binned grid, with its duration; finer
  // bins for a closer look.
  struct Binned {
    double residue = 0;
    double duration = 0;
  };
  std::size_t bins_for(double f, double bins_per_box) const {
    const double shortest = durations_.front() * f;  // in phase
    return static_cast<std::size_t>(
        std::clamp(std::ceil(bins_per_box / shortest), 4.0, static_cast<double>(max_bins)));
  }

  Binned binned_best(double f, BlsScratch& s, double bins_per_box = bins_per_shortest) const {
    const std::size_t bins = bins_for(f, bins_per_box);
    s.weight.assign(2 * bins + 1, 0.0);
    s.sum.assign(2 * bins + 1, 0.0);
    const double scale = static_cast<double>(bins);
    for (std::size_t i = 0; i < series_.t.size(); ++i) {
      auto b = static_cast<std::size_t>(fraction(series_.t[i] * f) * scale);
      if (b >= bins) b = bins - 1;
      s.weight[b] += series_.w[i];
      s.sum[b] += wy_[i];
    }
    return boxes(f, bins, s);
  }

  // The best box over binned weights and sums (in s, bins of them), each
  // duration a whole number of bins wide.
  Binned boxes(double f, std::size_t bins, BlsScratch& s) const {
    Binned best;
    // Running sums over the bins twice over, for boxes across phase 0; the
    // first entry 0, so a box from bin b of width k is [b + k] - [b].
    double rw = 0, rs = 0;
    for (std::size_t b = 0; b < bins; ++b) {
      const double bw = s.weight[b], by = s.sum[b];
      s.weight[b] = rw;
      s.sum[b] = rs;
      rw += bw;
      rs += by;
    }
    for (std::size_t b = 0; b <= bins; ++b) {
      s.weight[bins + b] = rw + s.weight[b];
      s.sum[bins + b] = rs + s.sum[b];
    }
    const double scale = static_cast<double>(bins);
    for (const double d : durations_) {
      const double q = d * f;
      if (!(q < 0.5)) continue;
      const auto width = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(q * scale)));
      // The residue v^2 / (r (1 - r)) compared without its division, which
      // is taken only for a box better than the best so far.
      double most = 0;
      for (std::size_t b = 0; b < bins; ++b) {
        const double r = s.weight[b + width] - s.weight[b];
        const double v = s.sum[b + width] - s.sum[b];
        const double spread = r * (1 - r);
        if (v > 0 && spread > 0 && v * v > most * spread) most = v * v / spread;
      }
      if (most > best.residue) best = {most, d};
    }
    return best;
  }

 private:
  Pooled series_;
  std::vector<double> durations_;
  // The series as the grid takes it: runs of neighbouring observations.
  std::vector<double> grid_t_, grid_w_, grid_wy_;
  std::vector<std::uint64_t> step_;  // each run's phase advance per grid step
  std::vector<double> wy_;           // weight times magnitude
  FrequencyGrid grid_;
};

}  // namespace

std::unique_ptr<Model> box_least_squares_model(const std::vector<Prepared>& bands,
                                               const FrequencyGrid& grid,
                                               std::vector<double> durations) {
  auto model = std::make_unique<BoxLeastSquares>(bands, std::move(durations));
  model->set_grid(grid);
  return model;
}

std::vector<Peak> box_peaks(const Model& model, const FrequencyGrid& grid,
                            const std::vector<double>& power, std::size_t top, double t_ref,
                            double unit) {
  const auto& bls = dynamic_cast<const BoxLeastSquares&>(model);
  const Pooled& p = bls.series();
  const double baseline = p.t.empty() ? 0.0 : *std::max_element(p.t.begin(), p.t.end());
  std::vector<std::size_t> maxima;
  for (std::size_t i = 1; i + 1 < power.size(); ++i)
    if (power[i] > power[i - 1] && power[i] >= power[i + 1]) maxima.push_back(i);
  std::stable_sort(maxima.begin(), maxima.end(),
                   [&](std::size_t a, std::size_t b) { return power[a] > power[b]; });
  // A box's power is flat across the frequencies over which its phase drifts
  // by less than its duration over the data: one peak there, the highest.
  BoxLeastSquares::BlsScratch scratch;
  std::vector<std::pair<double, double>> taken;  // frequency, half the width
  std::vector<Peak> peaks;
  for (const std::size_t i : maxima) {
    if (taken.size() == std::min<std::size_t>(top, max_grid_frequencies) + 2) break;
    const double f = grid.at(i);
    const double width = bls.binned_best(f, scratch).duration * f / baseline;
    const bool seen = std::any_of(taken.begin(), taken.end(), [&](const auto& t) {
      return std::abs(t.first - f) < std::max(t.second, width);
    });
    if (seen) continue;
    taken.emplace_back(f, width);
    // A finer look between the grid's neighbours, on bins a tenth of the
    // shortest box, then the exact box there.
    constexpr std::size_t sub = 16;
    const double lo = grid.at(i - 1), h = (grid.at(i + 1) - lo) / sub;
    double best_f = f, best = -1;
    for (std::size_t k = 0; k <= sub; ++k) {
      const double fk = lo + h * static_cast<double>(k);
      const double v = bls.binned_best(fk, scratch, 10.0).residue;
      if (v > best) best = v, best_f = fk;
    }
    Peak peak{best_f, 1 / best_f, model.power_at(best_f)};
    peak.box = transit_box(model, best_f, t_ref, unit);
    peaks.push_back(peak);
  }
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const Peak& a, const Peak& b) { return a.power > b.power; });
  if (peaks.size() > top) peaks.resize(top);
  return peaks;
}

TransitBox transit_box(const Model& model, double frequency, double t_ref, double unit) {
  const auto& bls = dynamic_cast<const BoxLeastSquares&>(model);
  const BoxLeastSquares::Best best = bls.exact(frequency);
  const Pooled& p = bls.series();
  TransitBox box;
  if (best.residue <= 0) return box;
  const double period = 1 / frequency;
  box.duration = best.duration;
  // Fainter in the box by the difference of the means: with the magnitudes
  // about their weighted mean, s / r + s / (1 - r).
  const double r = best.r, s = best.s;
  box.depth = s / (r * (1 - r)) / unit;
  // Its error from the scatter about the box, each observation weighed as given.
  const double scatter = std::max(0.0, p.yy - best.residue) / (1 - best.in_w2 - best.out_w2);
  const double error =
      std::sqrt(scatter * (best.in_w2 / (r * r) + best.out_w2 / ((1 - r) * (1 - r))));
  box.depth_snr = error > 0 ? box.depth * unit / error : std::numeric_limits<double>::infinity();
  // The first mid-transit within the data, which start at p.t = 0.
  double mid = (best.start + 0.5 * best.duration * frequency) * period;
  if (mid >= period) mid -= period;
  box.mid_transit = t_ref + p.origin + mid;
  // The depths of the odd and the even transits, each against the rest.
  double w_in[2] = {0, 0}, s_in[2] = {0, 0}, w2_in[2] = {0, 0};
  double w_out = 0, s_out = 0;
  const double half = 0.5 * best.duration;
  for (std::size_t i = 0; i < p.t.size(); ++i) {
    const double from_mid = p.t[i] - mid;
    const double epoch = std::floor(from_mid / period + 0.5);
    const bool in = std::abs(from_mid - epoch * period) < half;
    if (in) {
      const auto parity = static_cast<std::size_t>(static_cast<long long>(epoch) & 1);
      w_in[parity] += p.w[i];
      s_in[parity] += p.w[i] * p.y[i];
      w2_in[parity] += p.w[i] * p.w[i];
    } else {
      w_out += p.w[i];
      s_out += p.w[i] * p.y[i];
    }
  }
  if (w_in[0] > 0 && w_in[1] > 0 && w_out > 0) {
    const double out_mean = s_out / w_out;
    const double even = s_in[0] / w_in[0] - out_mean, odd = s_in[1] / w_in[1] - out_mean;
    box.odd_even = (odd - even) / unit;
    const double e =
        std::sqrt(scatter * (w2_in[0] / (w_in[0] * w_in[0]) + w2_in[1] / (w_in[1] * w_in[1])));
    box.odd_even_sigma = e > 0 ? std::abs(odd - even) / e : 0.0;
  }
  return box;
}

}  // namespace tessivar::period_search
