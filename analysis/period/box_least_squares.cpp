// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numeric>
#include <vector>

#include "analysis/period/model.h"

namespace tessivar::period_search {
namespace {

// The bands as one series: each band about its own mean, its weights scaled
// by its share of the total, so that they sum to one.
struct Pooled {
  std::vector<double> t, y, w;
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
  return p;
}

double fraction(double x) { return x - std::floor(x); }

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

class BoxLeastSquares final : public Model {
 public:
  BoxLeastSquares(const std::vector<Prepared>& bands, std::vector<double> durations)
      : series_(pool(bands)), durations_(std::move(durations)) {
    std::sort(durations_.begin(), durations_.end());
  }

  struct BlsScratch : Scratch {
    std::vector<double> weight, sum;
  };
  std::unique_ptr<Scratch> scratch() const override { return std::make_unique<BlsScratch>(); }

  // On the binned phase grid: the observations' weights and sums in bins, a
  // box a whole number of bins wide at every bin's start.
  void evaluate(std::size_t first, std::size_t count, double* power,
                Scratch& scratch) const override {
    auto& s = static_cast<BlsScratch&>(scratch);
    for (std::size_t k = 0; k < count; ++k) {
      power[k] = binned_power(grid_frequency(first + k), s);
    }
  }

  double power_at(double frequency) const override { return exact(frequency).residue / series_.yy; }

  std::size_t observations() const override { return series_.t.size(); }

  void set_grid(const FrequencyGrid& grid) { grid_ = grid; }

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

 private:
  double grid_frequency(std::size_t i) const { return grid_.at(i); }

  double binned_power(double f, BlsScratch& s) const {
    if (durations_.empty()) return 0;
    const double shortest = durations_.front() * f;  // in phase
    const auto bins = static_cast<std::size_t>(
        std::clamp(std::ceil(bins_per_shortest / shortest), 4.0, static_cast<double>(max_bins)));
    s.weight.assign(2 * bins, 0.0);
    s.sum.assign(2 * bins, 0.0);
    const double scale = static_cast<double>(bins);
    const std::size_t n = series_.t.size();
    for (std::size_t i = 0; i < n; ++i) {
      auto b = static_cast<std::size_t>(fraction(series_.t[i] * f) * scale);
      if (b >= bins) b = bins - 1;
      s.weight[b] += series_.w[i];
      s.sum[b] += series_.w[i] * series_.y[i];
    }
    // Running sums over the bins twice over, for boxes across phase 0; the
    // first entry 0, so a box from bin b of width k is [b + k] - [b].
    s.weight.push_back(0.0);
    s.sum.push_back(0.0);
    double rw = 0, rs = 0;
    for (std::size_t b = 0; b < bins; ++b) {
      const double w = s.weight[b], y = s.sum[b];
      s.weight[b] = rw;
      s.sum[b] = rs;
      rw += w;
      rs += y;
    }
    for (std::size_t b = 0; b <= bins; ++b) {
      s.weight[bins + b] = rw + s.weight[b];
      s.sum[bins + b] = rs + s.sum[b];
    }
    double best = 0;
    for (const double d : durations_) {
      const double q = d * f;
      if (!(q < 0.5)) continue;
      const auto width = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(q * scale)));
      for (std::size_t b = 0; b < bins; ++b) {
        const double r = s.weight[b + width] - s.weight[b];
        const double y = s.sum[b + width] - s.sum[b];
        best = std::max(best, residue(r, y));
      }
    }
    return best / series_.yy;
  }

  Pooled series_;
  std::vector<double> durations_;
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
  // The first mid-transit within the data.
  const double t_first = *std::min_element(p.t.begin(), p.t.end());
  const double mid = (best.start + 0.5 * best.duration * frequency) * period;  // from t = 0
  const double cycles = std::ceil((t_first - mid) / period);
  box.mid_transit = t_ref + mid + cycles * period;
  // The depths of the odd and the even transits, each against the rest.
  double w_in[2] = {0, 0}, s_in[2] = {0, 0}, w2_in[2] = {0, 0};
  double w_out = 0, s_out = 0;
  const double half = 0.5 * best.duration;
  for (std::size_t i = 0; i < p.t.size(); ++i) {
    const double from_mid = p.t[i] + t_ref - box.mid_transit;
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
