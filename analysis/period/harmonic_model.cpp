// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/harmonic_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "analysis/cpu_features.h"

namespace tessivar {
namespace {

// The Gram matrix of one band's basis at one frequency, from its record of
// sums: basis 0 is the mean, 2h - 1 and 2h the cos and sin of harmonic h, up
// to H; products of harmonics reduce to single harmonics up to 2H.
void band_gram(const double* record, int h_record, int h, double weight, double* c, double* s,
               double* gram, double* y) {
  const int m = 2 * h;
  c[0] = weight, s[0] = 0;
  for (int k = 1; k <= m; ++k) c[k] = record[k - 1], s[k] = record[2 * h_record + k - 1];
  const std::size_t n = static_cast<std::size_t>(1 + 2 * h);
  auto at = [&](int i, int j) -> double& {
    return gram[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)];
  };
  at(0, 0) = weight;
  y[0] = 0;  // y is about the band's weighted mean
  for (int a = 1; a <= h; ++a) {
    at(2 * a - 1, 0) = c[a];
    at(2 * a, 0) = s[a];
    y[2 * a - 1] = record[4 * h_record + a - 1];
    y[2 * a] = record[5 * h_record + a - 1];
    for (int b = 1; b <= a; ++b) {
      const int d = a - b, t = a + b;
      at(2 * a - 1, 2 * b - 1) = 0.5 * (c[d] + c[t]);  // cos a cos b
      at(2 * a, 2 * b) = 0.5 * (c[d] - c[t]);          // sin a sin b
      at(2 * a - 1, 2 * b) = 0.5 * (s[t] - s[d]);      // cos a sin b
      at(2 * a, 2 * b - 1) = 0.5 * (s[t] + s[d]);      // sin a cos b
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) gram[i * n + j] = gram[j * n + i];
}

// In-place Cholesky factor of the n x n symmetric matrix a (row-major, lower
// triangle used); false when it is not positive definite to working accuracy.
bool cholesky(double* a, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    if (!(d > 1e-13 * std::abs(a[j * n + j])) || !(d > 0)) return false;
    d = std::sqrt(d);
    a[j * n + j] = d;
    for (std::size_t i = j + 1; i < n; ++i) {
      double v = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) v -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = v / d;
    }
  }
  return true;
}

// Solves L x = b in place for a factor from cholesky().
void forward(const double* l, std::size_t n, double* b) {
  for (std::size_t i = 0; i < n; ++i) {
    double v = b[i];
    for (std::size_t k = 0; k < i; ++k) v -= l[i * n + k] * b[k];
    b[i] = v / l[i * n + i];
  }
}

// The fit for L own and K shared harmonics known when compiling: the same
// steps as HarmonicFit::power() with every loop of fixed length, for the
// models the search uses most.
template <int L, int K>
double fixed_power(std::span<const double* const> records, const std::vector<FitBand>& bands,
                   int h_record, const HarmonicTerms& terms, double yy_total, double weight_total) {
  constexpr int H = L > K ? L : K;
  constexpr std::size_t n = 1 + 2 * H, nl = 1 + 2 * L, nb = 2 * K;
  double c[2 * H + 1], s[2 * H + 1], gram[n * n], y[n];
  double a[nl * nl], r[nl], lb[nb ? nb : 1][nl];
  double schur[nb ? nb * nb : 1] = {}, rhs[nb ? nb : 1] = {};
  double explained = 0;
  for (std::size_t bi = 0; bi < bands.size(); ++bi) {
    const double weight = bands[bi].weight;
    band_gram(records[bi], h_record, H, weight, c, s, gram, y);
    for (std::size_t i = 0; i < nl; ++i) {
      for (std::size_t j = 0; j <= i; ++j) a[i * nl + j] = gram[i * n + j];
      const std::size_t harmonic = (i + 1) / 2;
      double penalty = 0;
      if (harmonic >= 1 && K > 0) penalty += terms.band_penalty;
      if (harmonic >= 2) penalty += terms.shape_penalty;
      a[i * nl + i] += 0.5 * penalty * weight;
      r[i] = y[i];
    }
    if (!cholesky(a, nl)) return 0;
    forward(a, nl, r);
    for (std::size_t i = 0; i < nl; ++i) explained += r[i] * r[i];
    for (std::size_t j = 0; j < nb; ++j) {
      for (std::size_t i = 0; i < nl; ++i) lb[j][i] = gram[i * n + j + 1];
      forward(a, nl, lb[j]);
      double v = y[j + 1];
      for (std::size_t i = 0; i < nl; ++i) v -= lb[j][i] * r[i];
      rhs[j] += v;
      for (std::size_t k = 0; k <= j; ++k) {
        double e = gram[(j + 1) * n + k + 1];
        for (std::size_t i = 0; i < nl; ++i) e -= lb[j][i] * lb[k][i];
        schur[j * nb + k] += e;
      }
    }
  }
  if constexpr (nb > 0) {
    for (std::size_t j = 2; j < nb; ++j)
      schur[j * nb + j] += 0.5 * terms.shape_penalty * weight_total;
    if (!cholesky(schur, nb)) return 0;
    forward(schur, nb, rhs);
    for (std::size_t j = 0; j < nb; ++j) explained += rhs[j] * rhs[j];
  }
  if (!(yy_total > 0)) return 0;
  return std::clamp(explained / yy_total, 0.0, 1.0);
}

// fixed_power() at four frequencies side by side, one in each lane; a lane
// whose system is not positive definite gives 0, as there.
typedef double V4 __attribute__((vector_size(32)));
using M4 = decltype(V4{} < V4{});

// By reference, never by value: a vector of four doubles passed by value
// would depend on whether the caller was built for AVX.
[[gnu::always_inline]] inline void load4(V4& v, const double* p) { std::memcpy(&v, p, sizeof v); }

// Cholesky in four lanes: a lane that fails is marked in ok and carries on
// with a harmless pivot.
template <std::size_t N>
[[gnu::always_inline]] inline void cholesky4(V4* a, M4& ok) {
  for (std::size_t j = 0; j < N; ++j) {
    V4 d = a[j * N + j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j * N + k] * a[j * N + k];
    const V4 diag = a[j * N + j];
    const V4 size = diag < 0 ? -diag : diag;
    const M4 good = (d > 1e-13 * size) & (d > 0);
    ok &= good;
    d = good ? d : V4{} + 1.0;
    for (int l = 0; l < 4; ++l) d[l] = std::sqrt(d[l]);
    a[j * N + j] = d;
    const V4 inverse = 1 / d;
    for (std::size_t i = j + 1; i < N; ++i) {
      V4 v = a[i * N + j];
      for (std::size_t k = 0; k < j; ++k) v -= a[i * N + k] * a[j * N + k];
      a[i * N + j] = v * inverse;
    }
  }
}

template <std::size_t N>
[[gnu::always_inline]] inline void forward4(const V4* l, V4* b) {
  for (std::size_t i = 0; i < N; ++i) {
    V4 v = b[i];
    for (std::size_t k = 0; k < i; ++k) v -= l[i * N + k] * b[k];
    b[i] = v / l[i * N + i];
  }
}

template <int L, int K>
[[gnu::always_inline]] inline void fixed_power4(std::span<const double* const> records,
                                                const std::vector<FitBand>& bands, int h_record,
                                                const HarmonicTerms& terms, double yy_total,
                                                double weight_total, double* out) {
  constexpr int H = L > K ? L : K;
  constexpr std::size_t n = 1 + 2 * H, nl = 1 + 2 * L, nb = 2 * K;
  V4 c[2 * H + 1], s[2 * H + 1], gram[n * n], y[n];
  V4 a[nl * nl], r[nl], lb[nb ? nb : 1][nl];
  V4 schur[nb ? nb * nb : 1] = {}, rhs[nb ? nb : 1] = {};
  V4 explained = {};
  M4 ok = ~M4{};
  const std::size_t hr = static_cast<std::size_t>(h_record);
  for (std::size_t bi = 0; bi < bands.size(); ++bi) {
    const double weight = bands[bi].weight;
    const double* rec = records[bi];
    c[0] = V4{} + weight, s[0] = V4{};
    for (std::size_t k = 1; k <= 2 * H; ++k)
      load4(c[k], rec + 4 * (k - 1)), load4(s[k], rec + 4 * (2 * hr + k - 1));
    auto at = [&](int i, int j) -> V4& {
      return gram[static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)];
    };
    at(0, 0) = c[0];
    y[0] = V4{};
    for (int p = 1; p <= H; ++p) {
      at(2 * p - 1, 0) = c[p];
      at(2 * p, 0) = s[p];
      load4(y[2 * p - 1], rec + 4 * (4 * hr + static_cast<std::size_t>(p) - 1));
      load4(y[2 * p], rec + 4 * (5 * hr + static_cast<std::size_t>(p) - 1));
      for (int q = 1; q <= p; ++q) {
        const int d = p - q, t = p + q;
        at(2 * p - 1, 2 * q - 1) = 0.5 * (c[d] + c[t]);
        at(2 * p, 2 * q) = 0.5 * (c[d] - c[t]);
        at(2 * p - 1, 2 * q) = 0.5 * (s[t] - s[d]);
        at(2 * p, 2 * q - 1) = 0.5 * (s[t] + s[d]);
      }
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) gram[i * n + j] = gram[j * n + i];
    for (std::size_t i = 0; i < nl; ++i) {
      for (std::size_t j = 0; j <= i; ++j) a[i * nl + j] = gram[i * n + j];
      const std::size_t harmonic = (i + 1) / 2;
      double penalty = 0;
      if (harmonic >= 1 && K > 0) penalty += terms.band_penalty;
      if (harmonic >= 2) penalty += terms.shape_penalty;
      a[i * nl + i] += 0.5 * penalty * weight;
      r[i] = y[i];
    }
    cholesky4<nl>(a, ok);
    forward4<nl>(a, r);
    for (std::size_t i = 0; i < nl; ++i) explained += r[i] * r[i];
    for (std::size_t j = 0; j < nb; ++j) {
      for (std::size_t i = 0; i < nl; ++i) lb[j][i] = gram[i * n + j + 1];
      forward4<nl>(a, lb[j]);
      V4 v = y[j + 1];
      for (std::size_t i = 0; i < nl; ++i) v -= lb[j][i] * r[i];
      rhs[j] += v;
      for (std::size_t k = 0; k <= j; ++k) {
        V4 e = gram[(j + 1) * n + k + 1];
        for (std::size_t i = 0; i < nl; ++i) e -= lb[j][i] * lb[k][i];
        schur[j * nb + k] += e;
      }
    }
  }
  if constexpr (nb > 0) {
    for (std::size_t j = 2; j < nb; ++j)
      schur[j * nb + j] += 0.5 * terms.shape_penalty * weight_total;
    cholesky4<nb>(schur, ok);
    forward4<nb>(schur, rhs);
    for (std::size_t j = 0; j < nb; ++j) explained += rhs[j] * rhs[j];
  }
  for (int l = 0; l < 4; ++l)
    out[l] = ok[l] && yy_total > 0 ? std::clamp(explained[l] / yy_total, 0.0, 1.0) : 0.0;
}

using Powers4 = void (*)(std::span<const double* const>, const std::vector<FitBand>&, int,
                         const HarmonicTerms&, double, double, double*);

template <int L, int K>
void plain4(std::span<const double* const> records, const std::vector<FitBand>& bands, int h_record,
            const HarmonicTerms& terms, double yy_total, double weight_total, double* out) {
  fixed_power4<L, K>(records, bands, h_record, terms, yy_total, weight_total, out);
}

#if defined(__x86_64__)
template <int L, int K>
__attribute__((target("avx2,fma"))) void avx2_4(std::span<const double* const> records,
                                                const std::vector<FitBand>& bands, int h_record,
                                                const HarmonicTerms& terms, double yy_total,
                                                double weight_total, double* out) {
  fixed_power4<L, K>(records, bands, h_record, terms, yy_total, weight_total, out);
}
#endif

template <int L, int K>
Powers4 powers4_for() {
#if defined(__x86_64__)
  static const bool avx2 = cpu_has_avx2_fma();
  if (avx2) return avx2_4<L, K>;
#endif
  return plain4<L, K>;
}

}  // namespace

bool HarmonicFit::has_powers4(const HarmonicTerms& t) {
  return (t.band == 1 && (t.base == 4 || t.base == 6)) ||
         (t.base == 0 && (t.band == 3 || t.band == 5));
}

bool HarmonicFit::powers4(std::span<const double* const> interleaved, double* out) const {
  Powers4 run = nullptr;
  if (terms_.band == 1 && terms_.base == 4) run = powers4_for<1, 4>();
  if (terms_.band == 1 && terms_.base == 6) run = powers4_for<1, 6>();
  if (terms_.band == 3 && terms_.base == 0) run = powers4_for<3, 0>();
  if (terms_.band == 5 && terms_.base == 0) run = powers4_for<5, 0>();
  if (!run) return false;
  run(interleaved, bands_, h_, terms_, yy_total_, weight_total_, out);
  return true;
}

HarmonicFit::HarmonicFit(const HarmonicTerms& terms, std::vector<FitBand> bands,
                         int record_harmonics)
    : terms_(terms), bands_(std::move(bands)), h_(record_harmonics) {
  for (const FitBand& b : bands_) yy_total_ += b.yy, weight_total_ += b.weight;
  own_ = {0};
  for (std::size_t j = 1; j <= 2 * static_cast<std::size_t>(terms_.band); ++j) own_.push_back(j);
  for (std::size_t j = 1; j <= 2 * static_cast<std::size_t>(terms_.base); ++j) base_.push_back(j);
  const std::size_t n = 1 + 2 * static_cast<std::size_t>(terms_.harmonics());
  gram_.resize(n * n);
  y_.resize(n);
  c_.resize(n);
  s_.resize(n);
  a_.resize(own_.size() * own_.size());
  r_.resize(own_.size());
  ab_.resize(own_.size() * base_.size());
}

double HarmonicFit::power(std::span<const double* const> records) {
  // Per band its own terms (the mean and the band harmonics) are eliminated
  // first, leaving a system in the shared shape alone: the cost grows with
  // the number of bands, not with its cube.
  const auto fixed = [&]<int L, int K>() {
    return fixed_power<L, K>(records, bands_, h_, terms_, yy_total_, weight_total_);
  };
  if (terms_.band == 1 && terms_.base == 4) return fixed.operator()<1, 4>();
  if (terms_.band == 1 && terms_.base == 6) return fixed.operator()<1, 6>();
  if (terms_.band == 3 && terms_.base == 0) return fixed.operator()<3, 0>();
  if (terms_.band == 5 && terms_.base == 0) return fixed.operator()<5, 0>();
  const std::size_t nl = own_.size(), nb = base_.size();
  const int h = terms_.harmonics();
  const std::size_t n = 1 + 2 * static_cast<std::size_t>(h);
  schur_.assign(nb * nb, 0.0);
  rhs_.assign(nb, 0.0);
  double explained = 0;
  for (std::size_t bi = 0; bi < bands_.size(); ++bi) {
    const double weight = bands_[bi].weight;
    band_gram(records[bi], h_, h, weight, c_.data(), s_.data(), gram_.data(), y_.data());
    auto g = [&](std::size_t i, std::size_t j) { return gram_[i * n + j]; };
    for (std::size_t i = 0; i < nl; ++i) {
      for (std::size_t j = 0; j <= i; ++j) a_[i * nl + j] = g(own_[i], own_[j]);
      // The bands' own harmonics are pulled towards the shared shape when
      // there is one, and from the second up towards a smooth curve.
      const std::size_t harmonic = (own_[i] + 1) / 2;
      double penalty = 0;
      if (harmonic >= 1 && terms_.base > 0) penalty += terms_.band_penalty;
      if (harmonic >= 2) penalty += terms_.shape_penalty;
      a_[i * nl + i] += 0.5 * penalty * weight;
      r_[i] = y_[own_[i]];
    }
    if (!cholesky(a_.data(), nl)) return 0;
    // With A = L L^T, the own terms explain |L^-1 r|^2 and leave the shape
    // the Schur complement D - (L^-1 B)^T (L^-1 B).
    forward(a_.data(), nl, r_.data());
    for (std::size_t i = 0; i < nl; ++i) explained += r_[i] * r_[i];
    for (std::size_t j = 0; j < nb; ++j) {
      double* lbj = ab_.data() + j * nl;
      for (std::size_t i = 0; i < nl; ++i) lbj[i] = g(own_[i], base_[j]);
      forward(a_.data(), nl, lbj);
      double v = y_[base_[j]];
      for (std::size_t i = 0; i < nl; ++i) v -= lbj[i] * r_[i];
      rhs_[j] += v;
      for (std::size_t k = 0; k <= j; ++k) {
        double e = g(base_[j], base_[k]);
        const double* lbk = ab_.data() + k * nl;
        for (std::size_t i = 0; i < nl; ++i) e -= lbj[i] * lbk[i];
        schur_[j * nb + k] += e;
      }
    }
  }
  if (nb > 0) {
    for (std::size_t j = 0; j < nb; ++j)
      if (base_[j] >= 3) schur_[j * nb + j] += 0.5 * terms_.shape_penalty * weight_total_;
    if (!cholesky(schur_.data(), nb)) return 0;
    x_ = rhs_;
    forward(schur_.data(), nb, x_.data());
    for (std::size_t j = 0; j < nb; ++j) explained += x_[j] * x_[j];
  }
  if (!(yy_total_ > 0)) return 0;
  return std::clamp(explained / yy_total_, 0.0, 1.0);
}

double false_alarm(double power, std::size_t n, std::size_t bands, std::size_t parameters,
                   double f_max, double time_spread, double mean_harmonic_sq) {
  const double z = std::clamp(power, 0.0, 1.0);
  const double d = static_cast<double>(parameters);
  const double nh = static_cast<double>(n) - static_cast<double>(bands);  // null's freedom
  const double a = nh - d;                                                // the model's
  if (!(a > 1) || !(d >= 2) || z >= 1) return z >= 1 && a > 1 ? 0.0 : 1.0;
  if (z <= 0) return 1.0;
  // At one frequency: P(beta(d/2, a/2) > z) = (1 - z)^(a/2) sum_j (a/2)_j z^j / j!
  // for j < d/2, d being even.
  const double half_a = a / 2;
  double term = std::pow(1 - z, half_a), single = 0;
  for (int j = 0; j < static_cast<int>(d / 2); ++j) {
    single += term;
    term *= (half_a + j) * z / (j + 1);
  }
  single = std::min(single, 1.0);
  // Up-crossings of the level (Davies' bound): the effective number of
  // independent frequencies W times the density of the chi-square field.
  const double w = f_max * std::sqrt(4 * std::numbers::pi) * time_spread *
                   std::sqrt(std::max(mean_harmonic_sq, 1.0));
  const double log_gamma = std::lgamma(nh / 2) - std::lgamma((nh - d + 1) / 2) +
                           0.5 * (d - 1) * std::log(2 / nh) - std::lgamma(d / 2);
  const double tau = w * std::exp(log_gamma + 0.5 * (d - 1) * std::log(0.5 * nh * z) +
                                  0.5 * (a - 1) * std::log1p(-z));
  // 1 - (1 - single) e^-tau, without losing small values to rounding.
  return std::clamp(-std::expm1(std::log1p(-single) - tau), 0.0, 1.0);
}

}  // namespace tessivar
