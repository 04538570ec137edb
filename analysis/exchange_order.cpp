// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/exchange_order.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <utility>

#include "analysis/cpu_features.h"

namespace tessivar {
namespace {

// The exchange sort itself on entries index[0..m) with keys key[index[t]],
// rewriting index in place. Entry i is carried in registers while j runs;
// swapping with the carried copy is the same exchange as with slot i.
[[gnu::noinline]] void exchange_sort(std::span<const double> key, std::span<std::uint32_t> index,
                                     std::vector<double>& k) {
  const std::size_t m = index.size();
  k.resize(m);
  for (std::size_t t = 0; t < m; ++t) k[t] = key[index[t]];
  double* const kp = k.data();
  std::uint32_t* const ip = index.data();
  for (std::size_t i = 0; i + 1 < m; ++i) {
    double carried_key = kp[i];
    std::uint32_t carried_from = ip[i];
    for (std::size_t j = i + 1; j < m; ++j) {
      const double kj = kp[j];
      const std::uint32_t fj = ip[j];
      const bool exchange = carried_key > kj;
      kp[j] = exchange ? carried_key : kj;
      ip[j] = exchange ? carried_from : fj;
      carried_key = exchange ? kj : carried_key;
      carried_from = exchange ? fj : carried_from;
    }
    kp[i] = carried_key;
    ip[i] = carried_from;
  }
}

// Windows of up to this many entries are ordered by counting, for each key,
// the keys below it: n squared comparisons, two at a time and without a
// branch to mispredict, and a tie shows at once as a second equal key.
constexpr std::size_t counted_limit = 64;

// Writes each entry's index at its place in the sorted order and returns true
// when every key is distinct; returns false at a tie or a NaN (which equals
// nothing, not even itself), with order then partly written. Compares width
// keys at a time.
// Lanes of keys and of counts, width at a time.
template <std::size_t width>
struct Vectors;
template <>
struct Vectors<2> {
  using Lanes = double __attribute__((vector_size(16)));
  using Counts = std::int64_t __attribute__((vector_size(16)));
};
template <>
struct Vectors<4> {
  using Lanes = double __attribute__((vector_size(32)));
  using Counts = std::int64_t __attribute__((vector_size(32)));
};

template <std::size_t width>
[[gnu::always_inline]] inline bool counted_order_by(std::span<const double> key,
                                                    std::span<std::uint32_t> order) {
  using Lanes = typename Vectors<width>::Lanes;
  using Counts = typename Vectors<width>::Counts;
  const std::size_t n = key.size();
  const std::size_t groups = (n + width - 1) / width;
  // Padded with NaN, which is neither below nor equal to any key.
  std::array<Lanes, counted_limit / width> lanes;
  for (std::size_t g = 0; g < groups; ++g) {
    for (std::size_t t = 0; t < width; ++t) {
      const std::size_t j = g * width + t;
      lanes[g][t] = j < n ? key[j] : std::numeric_limits<double>::quiet_NaN();
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Lanes ki = Lanes{} + key[i];
    Counts below{};
    Counts equal{};
    for (std::size_t g = 0; g < groups; ++g) {
      below -= lanes[g] < ki;  // a true lane is all ones, -1
      equal -= lanes[g] == ki;
    }
    std::int64_t below_sum = 0;
    std::int64_t equal_sum = 0;
    for (std::size_t t = 0; t < width; ++t) below_sum += below[t], equal_sum += equal[t];
    if (equal_sum != 1) return false;
    order[static_cast<std::size_t>(below_sum)] = static_cast<std::uint32_t>(i);
  }
  return true;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool counted_order_avx2(std::span<const double> key,
                                                        std::span<std::uint32_t> order) {
  return counted_order_by<4>(key, order);
}
#endif

// Four keys at a time where the processor has AVX2 (as the periodogram
// decides it), else two.
bool counted_order(std::span<const double> key, std::span<std::uint32_t> order) {
#if defined(__x86_64__)
  static const bool avx2 = cpu_has_avx2_fma();
  if (avx2) return counted_order_avx2(key, order);
#endif
  return counted_order_by<2>(key, order);
}

}  // namespace

std::span<const std::uint32_t> ExchangeOrder::of(std::span<const double> key,
                                                 std::size_t exact_limit) {
  const std::size_t n = key.size();
  std::vector<std::uint32_t>& order = order_;
  order.resize(n);
  std::iota(order.begin(), order.end(), 0U);

  // Already in order (as windows of a file sorted by phase are): no pair is
  // ever out of order, so the sort would exchange nothing.
  bool ordered = true;
  for (std::size_t j = 1; j < n && ordered; ++j) ordered = !(key[j - 1] > key[j]);
  if (ordered) return order;
  if (n <= counted_limit) {
    if (counted_order(key, order)) return order;
    std::iota(order.begin(), order.end(), 0U);
  }

  std::vector<std::pair<double, std::uint32_t>>& sorted = sorted_;
  sorted.resize(n);
  for (std::size_t j = 0; j < n; ++j) sorted[j] = {key[j], static_cast<std::uint32_t>(j)};
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // The largest key that ties; none means the order is the unique sorted one.
  std::size_t tie_end = 0;  // sorted[0 .. tie_end) reaches the last tie
  for (std::size_t t = n; t-- > 1;) {
    if (!(sorted[t - 1].first < sorted[t].first)) {
      tie_end = t + 1;
      break;
    }
  }
  if (tie_end > 0 && n > exact_limit) {  // ties in their current order
    std::stable_sort(order.begin(), order.end(),
                     [key](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
    return order;
  }
  for (std::size_t t = tie_end; t < n; ++t) order[t] = sorted[t].second;
  if (tie_end == 0) return order;

  // The entries up to the largest tied key end in the order the exchange sort
  // gives them when it runs on them alone, in their current order: a pass
  // moves an entry only to the place of a smaller one, so entries above them
  // never change how they move. Those above are distinct and take their
  // sorted places after them.
  const double last_tied = sorted[tie_end - 1].first;
  std::size_t m = 0;
  for (std::uint32_t j = 0; j < n; ++j) {
    if (!(key[j] > last_tied)) order[m++] = j;
  }
  exchange_sort(key, std::span(order).first(m), exchanged_);
  return order;
}

}  // namespace tessivar
