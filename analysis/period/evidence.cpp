// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/evidence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tessivar::period_search {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The observations of every band as rows, each weighed by its band's share
// of the raw weights, as the grid's model weighs them.
struct Rows {
  std::vector<double> t, y, sw;  // sw: the square root of the weight
  std::vector<std::size_t> band;
  std::size_t bands = 0;
  bool own = false;  // harmonics 2..K each band's own, not shared
};

Rows rows_of(const std::vector<Prepared>& prepared) {
  Rows r;
  r.bands = prepared.size();
  double total = 0;
  for (const Prepared& p : prepared) total += p.weight_sum;
  for (std::size_t b = 0; b < prepared.size(); ++b) {
    const Prepared& p = prepared[b];
    const double share = p.weight_sum / total;
    for (std::size_t i = 0; i < p.t.size(); ++i) {
      r.t.push_back(p.t[i]);
      r.y.push_back(p.y[i]);
      r.sw.push_back(std::sqrt(p.w[i] * share));
      r.band.push_back(b);
    }
  }
  return r;
}

// Columns of the model of K harmonics: the bands' means, each band's first
// harmonic, then harmonics 2..K shared (or, with own, each band's); nested,
// so that one decomposition serves every K.
std::size_t columns(const Rows& r, int k) {
  return (r.own ? r.bands : 1) * 2 * static_cast<std::size_t>(k - 1) + 3 * r.bands;
}

void basis(const Rows& r, std::size_t i, double f, int k_max, double* x) {
  const std::size_t nb = r.bands, b = r.band[i];
  const std::size_t p = columns(r, k_max);
  std::fill(x, x + p, 0.0);
  x[b] = 1;
  const double phase = two_pi * f * r.t[i];
  const double c1 = std::cos(phase), s1 = std::sin(phase);
  x[nb + 2 * b] = c1;
  x[nb + 2 * b + 1] = s1;
  double c = c1, s = s1;
  for (int h = 2; h <= k_max; ++h) {
    const double cn = c * c1 - s * s1, sn = s * c1 + c * s1;
    c = cn, s = sn;
    const std::size_t at =
        3 * nb + (r.own ? nb : 1) * 2 * static_cast<std::size_t>(h - 2) + (r.own ? 2 * b : 0);
    x[at] = c;
    x[at + 1] = s;
  }
}

// Weighted least squares of the nested models by modified Gram-Schmidt over
// the rows chosen: the residuals at each K, and the triangle and projections
// that give the coefficients.
struct NestedFit {
  std::size_t p = 0, usable = 0;  // columns, and how many before one is degenerate
  std::vector<double> r_tri, proj;
  std::vector<std::vector<double>> band_chi2;  // [K - 1][band], for K = 1..k_max
};

NestedFit nested_fit(const Rows& r, const std::vector<std::size_t>& use, double f, int k_max) {
  NestedFit fit;
  const std::size_t n = use.size(), p = columns(r, k_max);
  fit.p = p;
  std::vector<double> q(n * p), x(p), z(n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t i = use[j];
    basis(r, i, f, k_max, x.data());
    for (std::size_t c = 0; c < p; ++c) q[c * n + j] = x[c] * r.sw[i];
    z[j] = r.y[i] * r.sw[i];
  }
  fit.r_tri.assign(p * p, 0.0);
  fit.proj.assign(p, 0.0);
  fit.usable = p;
  auto record = [&] {
    std::vector<double> chi(r.bands, 0.0);
    for (std::size_t j = 0; j < n; ++j) chi[r.band[use[j]]] += z[j] * z[j];
    fit.band_chi2.push_back(std::move(chi));
  };
  for (std::size_t c = 0; c < p; ++c) {
    double* v = &q[c * n];
    double before = 0;
    for (std::size_t j = 0; j < n; ++j) before += v[j] * v[j];
    for (std::size_t k = 0; k < c; ++k) {
      const double* u = &q[k * n];
      double dot = 0;
      for (std::size_t j = 0; j < n; ++j) dot += u[j] * v[j];
      fit.r_tri[k * p + c] = dot;
      for (std::size_t j = 0; j < n; ++j) v[j] -= dot * u[j];
    }
    double norm = 0;
    for (std::size_t j = 0; j < n; ++j) norm += v[j] * v[j];
    // A column the others already span (too few phases covered, or a band
    // without rows among these): this model and the richer ones are not
    // determined.
    if (!(norm > 1e-18 * before) || !(before > 0)) {
      fit.usable = c;
      break;
    }
    norm = std::sqrt(norm);
    for (std::size_t j = 0; j < n; ++j) v[j] /= norm;
    fit.r_tri[c * p + c] = norm;
    double dot = 0;
    for (std::size_t j = 0; j < n; ++j) dot += v[j] * z[j];
    fit.proj[c] = dot;
    for (std::size_t j = 0; j < n; ++j) z[j] -= dot * v[j];
    if (c + 1 >= 3 * r.bands && (c + 1 - 3 * r.bands) % ((r.own ? r.bands : 1) * 2) == 0) record();
  }
  return fit;
}

// The coefficients of the first m columns.
std::vector<double> coefficients(const NestedFit& fit, std::size_t m) {
  std::vector<double> a(m);
  for (std::size_t i = m; i-- > 0;) {
    double s = fit.proj[i];
    for (std::size_t j = i + 1; j < m; ++j) s -= fit.r_tri[i * fit.p + j] * a[j];
    a[i] = s / fit.r_tri[i * fit.p + i];
  }
  return a;
}

// The richest model worth trying: no more parameters than half the
// observations, so that the noise scales stay estimable.
int harmonics_for(const Rows& r) {
  int k = max_evidence_harmonics;
  while (k > 1 && 2 * columns(r, k) > r.t.size()) --k;
  return k;
}

Evidence evidence_of(const Rows& r, double f) {
  std::vector<std::size_t> all(r.t.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  const int k_max = harmonics_for(r);
  const NestedFit fit = nested_fit(r, all, f, k_max);
  std::vector<double> n_band(r.bands, 0.0);
  for (std::size_t b : r.band) n_band[b] += 1;
  const double log_n = std::log(static_cast<double>(r.t.size()));
  Evidence best{infinity, 0};
  for (std::size_t k = 0; k < fit.band_chi2.size(); ++k) {
    double value = static_cast<double>(columns(r, static_cast<int>(k) + 1)) * log_n;
    for (std::size_t b = 0; b < r.bands; ++b)
      value += n_band[b] * std::log(std::max(fit.band_chi2[k][b], 1e-300) / n_band[b]);
    if (value < best.criterion) best = {value, static_cast<int>(k) + 1};
  }
  return best;
}

// The profile likelihood term of the criterion with k harmonics at f.
double misfit_at(const Rows& r, double f, int k) {
  std::vector<std::size_t> all(r.t.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  const NestedFit fit = nested_fit(r, all, f, k);
  if (fit.band_chi2.size() < static_cast<std::size_t>(k)) return infinity;
  std::vector<double> n_band(r.bands, 0.0);
  for (std::size_t b : r.band) n_band[b] += 1;
  double value = 0;
  for (std::size_t b = 0; b < r.bands; ++b)
    value += n_band[b] * std::log(std::max(fit.band_chi2.back()[b], 1e-300) / n_band[b]);
  return value;
}

// The frequency near f where the model of k harmonics fits best: a scan of
// a fraction of a peak's width either side, then the vertex of the parabola
// through the best three.
double refined(const Rows& r, double f, int k, double baseline) {
  constexpr int half_steps = 15;
  const double h = refine_reach / baseline / half_steps;
  std::vector<double> at(2 * half_steps + 1);
  for (int j = -half_steps; j <= half_steps; ++j)
    at[static_cast<std::size_t>(j + half_steps)] = misfit_at(r, f + j * h, k);
  const std::size_t j =
      static_cast<std::size_t>(std::min_element(at.begin(), at.end()) - at.begin());
  double best = f + (static_cast<double>(j) - half_steps) * h;
  if (j > 0 && j + 1 < at.size() && std::isfinite(at[j - 1]) && std::isfinite(at[j + 1])) {
    const double curvature = at[j - 1] - 2 * at[j] + at[j + 1];
    if (curvature > 0) best += h * 0.5 * (at[j - 1] - at[j + 1]) / curvature;
  }
  return best;
}

double held_out_of(const Rows& r, double f) {
  const std::size_t n = r.t.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return r.t[a] < r.t[b]; });
  std::vector<int> fold(n);
  for (std::size_t j = 0; j < n; ++j) fold[order[j]] = static_cast<int>(j * evidence_folds / n);
  const int k_max = harmonics_for(r);
  std::vector<double> error(static_cast<std::size_t>(k_max), 0.0), x(columns(r, k_max));
  for (int q = 0; q < evidence_folds; ++q) {
    std::vector<std::size_t> train, test;
    for (std::size_t i = 0; i < n; ++i) (fold[i] == q ? test : train).push_back(i);
    const NestedFit fit = nested_fit(r, train, f, k_max);
    for (int k = 1; k <= k_max; ++k) {
      const std::size_t m = columns(r, k);
      double& e = error[static_cast<std::size_t>(k - 1)];
      if (m > fit.usable) {
        e = infinity;
        continue;
      }
      const std::vector<double> a = coefficients(fit, m);
      for (std::size_t i : test) {
        basis(r, i, f, k_max, x.data());
        double model = 0;
        for (std::size_t c = 0; c < m; ++c) model += a[c] * x[c];
        const double d = (r.y[i] - model) * r.sw[i];
        e += d * d;
      }
    }
  }
  return *std::min_element(error.begin(), error.end());
}

// The amplitude of each harmonic 1..k of the model of k harmonics at f, the
// bands' first harmonics each weighed by its band's share of the rows; empty
// where the model is not determined.
std::vector<double> harmonic_amplitudes(const Rows& r, double f, int k) {
  std::vector<std::size_t> all(r.t.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  const NestedFit fit = nested_fit(r, all, f, k);
  const std::size_t m = columns(r, k);
  if (fit.usable < m) return {};
  const std::vector<double> a = coefficients(fit, m);
  std::vector<double> n_band(r.bands, 0.0);
  for (std::size_t b : r.band) n_band[b] += 1;
  const double n = static_cast<double>(r.t.size());
  const std::size_t nb = r.bands, per = r.own ? nb : 1;
  std::vector<double> amplitude(static_cast<std::size_t>(k), 0.0);
  for (int h = 1; h <= k; ++h) {
    double sum = 0;
    for (std::size_t b = 0; b < nb; ++b) {
      const std::size_t at =
          h == 1 ? nb + 2 * b
                 : 3 * nb + per * 2 * static_cast<std::size_t>(h - 2) + (r.own ? 2 * b : 0);
      const double share = h == 1 || r.own ? n_band[b] / n : 1.0 / static_cast<double>(nb);
      sum += share * std::hypot(a[at], a[at + 1]);
    }
    amplitude[static_cast<std::size_t>(h - 1)] = sum;
  }
  return amplitude;
}

// How much of the light curve of k harmonics at f does not repeat n times a
// cycle: the root sum of squares of the amplitudes of the harmonics that are
// not multiples of n over that of the ones that are; infinite where none is.
double subharmonic_share(const Rows& r, double f, int k, int n) {
  const std::vector<double> amplitude = harmonic_amplitudes(r, f, k);
  double on = 0, off = 0;
  for (std::size_t h = 1; h <= amplitude.size(); ++h)
    (h % static_cast<std::size_t>(n) == 0 ? on : off) += amplitude[h - 1] * amplitude[h - 1];
  return on > 0 ? std::sqrt(off / on) : infinity;
}

// Whether fa is n times fb for a whole n from 2 to max_multiple, within
// 0.3 n / baseline.
bool multiple_of(double fa, double fb, double baseline) {
  for (int n = 2; n <= max_multiple; ++n)
    if (std::abs(fa - n * fb) < 0.3 * n / baseline) return true;
  return false;
}

}  // namespace

Evidence evidence_at(const std::vector<Prepared>& bands, double f) {
  return evidence_of(rows_of(bands), f);
}

void rank_by_evidence(std::vector<Peak>& peaks, const std::vector<Prepared>& bands, double baseline,
                      const Model& model) {
  if (peaks.empty()) return;
  const Rows r = rows_of(bands);
  const std::size_t count = peaks.size();
  std::vector<double> criterion(count), held(count, std::numeric_limits<double>::quiet_NaN());
  std::vector<int> harmonics(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Evidence e = evidence_of(r, peaks[i].frequency);
    criterion[i] = e.criterion;
    harmonics[i] = e.harmonics;
  }
  const double log_n = std::log(static_cast<double>(r.t.size()));
  // The criterion judges between a period and its multiples or fractions,
  // whose light curves differ in shape. Between aliases a day or a year
  // apart, it does not: with once-a-night sampling each harmonic of an alias
  // is an alias of the same harmonic of the truth, and a rich enough curve
  // at the alias follows the slow drift of the phase of the truth as well.
  // There the robust fit's order stands.
  std::size_t best = 0;
  for (std::size_t i = 1; i < count; ++i)
    if (criterion[i] < criterion[best] &&
        (multiple_of(peaks[i].frequency, peaks[0].frequency, baseline) ||
         multiple_of(peaks[0].frequency, peaks[i].frequency, baseline)))
      best = i;
  RankReason reason = RankReason::criterion;
  if (!(criterion[0] - criterion[best] > anchor_margin * log_n))
    best = 0, reason = RankReason::kept;
  auto cv = [&](std::size_t i) {
    if (std::isnan(held[i])) held[i] = held_out_of(r, peaks[i].frequency);
    return held[i];
  };
  // The period a whole number of times shorter, as good on unseen stretches:
  // the multiple only repeats its shape.
  for (int step = 0; step < 4 && baseline > 0; ++step) {
    std::size_t choice = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (i == best || !std::isfinite(criterion[i])) continue;
      if (!multiple_of(peaks[i].frequency, peaks[best].frequency, baseline) ||
          !(cv(i) <= (1 + held_out_tolerance) * cv(best)))
        continue;
      if (choice == count || criterion[i] < criterion[choice]) choice = i;
    }
    if (choice == count) break;
    best = choice;
    reason = RankReason::fundamental;
  }
  // Over few cycles a multiple fits the cycles' differences of amplitude and
  // mean with its extra harmonics, and unseen stretches of the same few
  // cycles may show them too. Where that part of its curve is small beside
  // the part that repeats n times a cycle, the period is the n times shorter.
  if (baseline * peaks[best].frequency < few_cycles && harmonics[best] > 1) {
    std::size_t choice = count;
    for (std::size_t i = 0; i < count; ++i) {
      if (i == best || !std::isfinite(criterion[i]) ||
          !multiple_of(peaks[i].frequency, peaks[best].frequency, baseline))
        continue;
      const int n = static_cast<int>(std::lround(peaks[i].frequency / peaks[best].frequency));
      if (n < 2 ||
          !(subharmonic_share(r, peaks[best].frequency, harmonics[best], n) < subharmonic_limit))
        continue;
      if (choice == count || criterion[i] < criterion[choice]) choice = i;
    }
    if (choice != count) best = choice, reason = RankReason::fundamental;
  }
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if ((a == best) != (b == best)) return a == best;
    return criterion[a] < criterion[b];
  });
  // The first peak's frequency where its own light curve fits best: the
  // grid model's maximum is where a richer or poorer curve fits best.
  if (baseline > 0 && harmonics[best] > 0) {
    // Each band its own shape here: a shape shared by bands of unlike
    // amplitudes pulls the frequency where it fits them both least badly.
    Rows own = r;
    own.own = true;
    int k = harmonics[best];
    while (k > 1 && 2 * columns(own, k) > own.t.size()) --k;
    const double f = refined(own, peaks[best].frequency, k, baseline);
    if (f > 0 && std::isfinite(f)) {
      const Evidence e = evidence_of(r, f);
      if (e.criterion <= criterion[best]) {
        peaks[best].frequency = f;
        peaks[best].period = 1 / f;
        peaks[best].power = model.power_at(f);
        criterion[best] = e.criterion;
      }
    }
  }
  std::vector<Peak> ranked;
  for (std::size_t i : order) {
    Peak p = peaks[i];
    p.criterion = criterion[i];
    p.criterion_delta = criterion[i] - criterion[best];
    p.ranked_by = i == best ? reason : RankReason::criterion;
    ranked.push_back(p);
  }
  peaks = std::move(ranked);
}

}  // namespace tessivar::period_search
