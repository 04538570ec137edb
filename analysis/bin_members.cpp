// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/bin_members.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/run_error.h"

namespace tessivar {
namespace {

// A bucket of more entries than this takes a library sort, not an insertion sort.
constexpr std::size_t insertion_limit = 24;

}  // namespace

template <class Phase>
void BinMembers::sort_and_slice(std::span<const Phase> phase_of, std::span<const double> center) {
  const auto phase = [phase_of](std::size_t j) { return static_cast<double>(phase_of[j]); };
  const std::size_t bins = center.size();
  const std::size_t n = phase_of.size();
  if (n >= UINT32_MAX || bins >= UINT32_MAX) {
    throw RunError(ErrorNumber::capacity, "more observations or bins than a run can index");
  }

  // The bucket of a phase is a rounding of (phase - low) * scale, which never
  // decreases as the phase grows, so the buckets come in phase order and only
  // the phases within one bucket need ordering. NaN, in no window, goes last.
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (std::size_t j = 0; j < n; ++j) {
    low = std::min(low, phase(j));
    high = std::max(high, phase(j));
  }
  const std::size_t buckets = n / 2 + 1;
  double scale = static_cast<double>(buckets) / (high - low);
  if (!(scale > 0.0 && scale < std::numeric_limits<double>::infinity())) scale = 0.0;
  const auto bucket_of = [&](double p) -> std::size_t {
    if (std::isnan(p)) return buckets;
    const double b = (p - low) * scale;
    return b < static_cast<double>(buckets) ? static_cast<std::size_t>(b) : buckets - 1;
  };
  bucket_.assign(buckets + 3, 0);
  for (std::size_t j = 0; j < n; ++j) ++bucket_[bucket_of(phase(j)) + 2];
  for (std::size_t b = 2; b < bucket_.size(); ++b) bucket_[b] += bucket_[b - 1];
  // bucket_[b + 1] is now where bucket b starts; filled in the order of j.
  order_.resize(n);
  for (std::size_t j = 0; j < n; ++j)
    order_[bucket_[bucket_of(phase(j)) + 1]++] = static_cast<std::uint32_t>(j);
  // bucket_[b] is now where bucket b starts. Each is ordered stably: a strict
  // comparison never moves an entry past an equal one.
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t first = bucket_[b];
    const std::size_t last = bucket_[b + 1];
    if (last - first <= insertion_limit) {
      for (std::size_t t = first + 1; t < last; ++t) {
        const std::uint32_t j = order_[t];
        const double p = phase(j);
        std::size_t s = t;
        for (; s > first && p < phase(order_[s - 1]); --s) order_[s] = order_[s - 1];
        order_[s] = j;
      }
    } else {
      crowded_.resize(last - first);
      for (std::size_t t = first; t < last; ++t)
        crowded_[t - first] = {phase(order_[t]), order_[t]};
      std::stable_sort(crowded_.begin(), crowded_.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      for (std::size_t t = first; t < last; ++t) order_[t] = crowded_[t - first].second;
    }
  }

  // The windows' bounds ascend with k, so both ends of the slices only move
  // forward: bin k starts at the first phase above its lower bound and ends
  // at the first phase from there on that is not below its upper bound.
  slice_.resize(bins);
  std::size_t a = 0;
  std::size_t b = 0;
  for (std::size_t k = 0; k < bins; ++k) {
    const double lo = center[k] - 0.005;
    const double hi = center[k] + 0.005;
    while (a < n && !(phase(order_[a]) > lo)) ++a;
    b = std::max(a, b);
    while (b < n && phase(order_[b]) < hi) ++b;
    slice_[k] = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
  }
}

void BinMembers::assign(std::span<const double> phase, std::span<const double> center) {
  sort_and_slice(phase, center);
}

void BinMembers::assign(std::span<const Cell> phase, std::span<const double> center) {
  sort_and_slice(phase, center);
}

std::span<const std::uint32_t> BinMembers::of(std::size_t bin) {
  const std::span<const std::uint32_t> members = by_phase(bin);
  ascending_.assign(members.begin(), members.end());
  std::sort(ascending_.begin(), ascending_.end());
  return ascending_;
}

}  // namespace tessivar
