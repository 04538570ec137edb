// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/detrend.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>
#include <string>

#include "analysis/data_line.h"
#include "analysis/run_error.h"

namespace tessivar {
namespace {

// Tukey's biweight: observations beyond c times the noise's median absolute
// deviation from the trend count for nothing, so a transit or a flare in
// the window does not pull the trend; c = 5 as light-curve filters use it.
// The deviation is the segment's, from one observation to the next: a
// window's own grows with the trend's slope across it and lets a transit in.
constexpr double biweight_c = 5.0;
constexpr int biweight_iterations = 5;

double median_of_sorted(const std::vector<double>& v) {
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The median absolute deviation of the noise: that of neighbours' differences
// over the square root of two.
double noise_deviation(std::span<const double> y) {
  if (y.size() < 2) return 0;
  std::vector<double> d(y.size() - 1);
  for (std::size_t i = 0; i + 1 < y.size(); ++i) d[i] = std::abs(y[i + 1] - y[i]);
  const auto middle = d.begin() + static_cast<long>(d.size() / 2);
  std::nth_element(d.begin(), middle, d.end());
  return *middle / std::numbers::sqrt2;
}

// The biweight line through a window at time t0, by reweighted least
// squares from the line a + b (t - t0) given, which it leaves as it ends:
// its value at t0. A line, not a level: a location's weights are skewed
// where the trend is steep, and a transit in the window then pulls it.
double biweight_line(std::span<const double> t, std::span<const double> y, double t0, double& a,
                     double& b, double mad) {
  if (!(mad > 0)) return a;
  const double inverse_cut = 1 / (biweight_c * mad);
  for (int it = 0; it < biweight_iterations; ++it) {
    double sw = 0, st = 0, stt = 0, sy = 0, sty = 0;
    for (std::size_t j = 0; j < t.size(); ++j) {
      const double dt = t[j] - t0;
      const double u = (y[j] - a - b * dt) * inverse_cut;
      if (std::abs(u) >= 1) continue;
      const double w = (1 - u * u) * (1 - u * u);
      sw += w;
      st += w * dt;
      stt += w * dt * dt;
      sy += w * y[j];
      sty += w * dt * y[j];
    }
    if (!(sw > 0)) break;
    const double det = sw * stt - st * st;
    double next_a = sy / sw, next_b = 0;
    if (det > 1e-12 * sw * stt) {
      next_a = (stt * sy - st * sty) / det;
      next_b = (sw * sty - st * sy) / det;
    }
    // Settled within a thousandth of the noise: far below what any use of
    // the trend can tell.
    const bool settled = std::abs(next_a - a) < 1e-3 * mad &&
                         std::abs(next_b - b) * (t.back() - t.front()) < 1e-3 * mad;
    a = next_a;
    b = next_b;
    if (settled) break;
  }
  return a;
}

// The running filter over one segment, times ascending.
void running(std::span<const double> t, std::span<const double> y, double window, bool median,
             std::span<double> out) {
  std::vector<double> in_window;
  const double mad = median ? 0.0 : noise_deviation(y);
  std::size_t lo = 0, hi = 0;  // the window is [lo, hi)
  const double half = window / 2;
  double a = 0, b = 0;  // the biweight line of the window before
  for (std::size_t i = 0; i < t.size(); ++i) {
    while (hi < t.size() && t[hi] <= t[i] + half) {
      in_window.insert(std::upper_bound(in_window.begin(), in_window.end(), y[hi]), y[hi]);
      ++hi;
    }
    while (t[lo] < t[i] - half) {
      in_window.erase(std::lower_bound(in_window.begin(), in_window.end(), y[lo]));
      ++lo;
    }
    if (median) {
      out[i] = median_of_sorted(in_window);
      continue;
    }
    // Each window from the line before it, moved to its time: it differs
    // by one observation at each end. The first from the median, level.
    if (i == 0) {
      a = median_of_sorted(in_window);
      b = 0;
    } else {
      a += b * (t[i] - t[i - 1]);
    }
    out[i] = biweight_line(t.subspan(lo, hi - lo), y.subspan(lo, hi - lo), t[i], a, b, mad);
  }
}

// Least squares of Legendre polynomials up to degree k on the segment's span.
void polynomial(std::span<const double> t, std::span<const double> y, int k,
                std::span<double> out) {
  const std::size_t p = static_cast<std::size_t>(k) + 1;
  const double a = t.front(), b = t.back();
  const double mid = 0.5 * (a + b), half = b > a ? 0.5 * (b - a) : 1.0;
  std::vector<double> normal(p * p, 0.0), rhs(p, 0.0), basis(p);
  auto fill = [&](double time) {
    const double x = (time - mid) / half;
    basis[0] = 1;
    if (p > 1) basis[1] = x;
    for (std::size_t j = 2; j < p; ++j) {
      const double n = static_cast<double>(j);
      basis[j] = ((2 * n - 1) * x * basis[j - 1] - (n - 1) * basis[j - 2]) / n;
    }
  };
  for (std::size_t i = 0; i < t.size(); ++i) {
    fill(t[i]);
    for (std::size_t u = 0; u < p; ++u) {
      rhs[u] += basis[u] * y[i];
      for (std::size_t v = 0; v < p; ++v) normal[u * p + v] += basis[u] * basis[v];
    }
  }
  // Cholesky; a degree the segment cannot fix (too few observations) drops
  // its highest terms.
  std::size_t used = std::min(p, t.size());
  std::vector<double> l(p * p, 0.0), c(p, 0.0);
  for (std::size_t j = 0; j < used; ++j) {
    double d = normal[j * p + j];
    for (std::size_t m = 0; m < j; ++m) d -= l[j * p + m] * l[j * p + m];
    if (!(d > 1e-12 * normal[0])) {
      used = j;
      break;
    }
    l[j * p + j] = std::sqrt(d);
    for (std::size_t i = j + 1; i < used; ++i) {
      double s = normal[i * p + j];
      for (std::size_t m = 0; m < j; ++m) s -= l[i * p + m] * l[j * p + m];
      l[i * p + j] = s / l[j * p + j];
    }
  }
  for (std::size_t i = 0; i < used; ++i) {
    double s = rhs[i];
    for (std::size_t m = 0; m < i; ++m) s -= l[i * p + m] * c[m];
    c[i] = s / l[i * p + i];
  }
  for (std::size_t i = used; i-- > 0;) {
    double s = c[i];
    for (std::size_t m = i + 1; m < used; ++m) s -= l[m * p + i] * c[m];
    c[i] = s / l[i * p + i];
  }
  for (std::size_t i = 0; i < t.size(); ++i) {
    fill(t[i]);
    double v = 0;
    for (std::size_t j = 0; j < used; ++j) v += c[j] * basis[j];
    out[i] = v;
  }
}

}  // namespace

std::vector<double> trend(std::span<const double> time, std::span<const double> mag,
                          const DetrendOptions& options) {
  if (options.window && (!(*options.window > 0) || !std::isfinite(*options.window))) {
    throw RunError(ErrorNumber::field,
                   "the detrending window must be a positive number of days, not " +
                       shortest_number(*options.window));
  }
  if (options.poly && (*options.poly < 0 || *options.poly > max_detrend_poly)) {
    throw RunError(ErrorNumber::field, "the detrending polynomial's degree must be 0 to " +
                                           std::to_string(max_detrend_poly) + ", not " +
                                           std::to_string(*options.poly));
  }
  const std::size_t n = time.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return time[a] < time[b]; });
  std::vector<double> t(n), y(n), sorted_trend(n, 0.0), step(n);
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = time[order[i]];
    y[i] = mag[order[i]];
  }
  const double gap = options.window ? *options.window / 2 : 1.0;
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = start + 1;
    while (end < n && t[end] - t[end - 1] <= gap) ++end;
    const std::span<const double> ts(t.data() + start, end - start);
    std::span<const double> ys(y.data() + start, end - start);
    const std::span<double> out(sorted_trend.data() + start, end - start);
    std::vector<double> rest;
    if (options.window) {
      running(ts, ys, *options.window, options.median, out);
      if (options.poly) {
        // The polynomial takes what the filter left.
        rest.resize(ys.size());
        for (std::size_t i = 0; i < ys.size(); ++i) rest[i] = ys[i] - out[i];
      }
    }
    if (options.poly) {
      std::vector<double> fitted(ts.size());
      polynomial(ts, options.window ? std::span<const double>(rest) : ys, *options.poly, fitted);
      for (std::size_t i = 0; i < ts.size(); ++i)
        out[i] = (options.window ? out[i] : 0.0) + fitted[i];
    }
    start = end;
  }
  std::vector<double> result(n);
  for (std::size_t i = 0; i < n; ++i) result[order[i]] = sorted_trend[i];
  return result;
}

namespace {

// Each band's rows, in the order of their bands' names: their indices and
// their times and magnitudes in file order, handed to visit.
template <class Visit>
void for_each_band(const std::vector<TimeSeriesRow>& rows, Visit visit) {
  std::map<std::string, std::vector<std::size_t>> bands;
  for (std::size_t i = 0; i < rows.size(); ++i) bands[rows[i].band].push_back(i);
  for (const auto& [band, members] : bands) {
    std::vector<double> t, m;
    for (const std::size_t i : members) {
      t.push_back(rows[i].time);
      m.push_back(rows[i].mag);
    }
    visit(members, t, m);
  }
}

}  // namespace

void detrend_rows(std::vector<TimeSeriesRow>& rows, const DetrendOptions& options) {
  if (!options.any()) return;
  for_each_band(rows, [&](const std::vector<std::size_t>& members, const std::vector<double>& t,
                          const std::vector<double>& m) {
    const std::vector<double> level = trend(t, m, options);
    std::vector<double> sorted = m;
    std::sort(sorted.begin(), sorted.end());
    const double middle = median_of_sorted(sorted);
    for (std::size_t k = 0; k < members.size(); ++k)
      rows[members[k]].mag = m[k] - level[k] + middle;
  });
}

std::vector<double> row_trends(const std::vector<TimeSeriesRow>& rows,
                               const DetrendOptions& options) {
  if (!options.any()) return {};
  std::vector<double> out(rows.size());
  for_each_band(rows, [&](const std::vector<std::size_t>& members, const std::vector<double>& t,
                          const std::vector<double>& m) {
    const std::vector<double> level = trend(t, m, options);
    for (std::size_t k = 0; k < members.size(); ++k) out[members[k]] = level[k];
  });
  return out;
}

DetrendedRows::DetrendedRows(std::unique_ptr<RowSource> rows, const DetrendOptions& options)
    : source_(std::move(rows)) {
  TimeSeriesRow row;
  while (source_->next(row)) rows_.push_back(row);
  detrend_rows(rows_, options);
}

bool DetrendedRows::next(TimeSeriesRow& row) {
  if (next_ == rows_.size()) return false;
  row = rows_[next_++];
  return true;
}

}  // namespace tessivar
