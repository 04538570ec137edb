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

void BinMembers::assign(std::span<const double> phase, std::span<const double> center) {
  const std::size_t bins = center.size();
  const std::size_t n = phase.size();
  if (n >= UINT32_MAX || bins >= UINT32_MAX) {
    throw RunError(ErrorNumber::capacity, "more observations or bins than a run can index");
  }

  // The bucket of a phase is a rounding of (phase - low) * scale, which never
  // decreases as the phase grows, so the buckets come in phase order and only
  // the phases within one bucket need ordering. NaN, in no window, goes last.
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  for (const double p : phase) {
    low = std::min(low, p);
    high = std::max(high, p);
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
  for (const double p : phase) ++bucket_[bucket_of(p) + 2];
  for (std::size_t b = 2; b < bucket_.size(); ++b) bucket_[b] += bucket_[b - 1];
  // bucket_[b + 1] is now where bucket b starts; filled in the order of j.
  order_.resize(n);
  sorted_.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const std::uint32_t t = bucket_[bucket_of(phase[j]) + 1]++;
    order_[t] = static_cast<std::uint32_t>(j);
    sorted_[t] = phase[j];
  }
  // bucket_[b] is now where bucket b starts. Each is ordered stably: a strict
  // comparison never moves an entry past an equal one.
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::size_t first = bucket_[b];
    const std::size_t last = bucket_[b + 1];
    if (last - first <= insertion_limit) {
      for (std::size_t t = first + 1; t < last; ++t) {
        const double p = sorted_[t];
        const std::uint32_t j = order_[t];
        std::size_t s = t;
        for (; s > first && p < sorted_[s - 1]; --s) {
          sorted_[s] = sorted_[s - 1];
          order_[s] = order_[s - 1];
        }
        sorted_[s] = p;
        order_[s] = j;
      }
    } else {
      crowded_.resize(last - first);
      for (std::size_t t = first; t < last; ++t) crowded_[t - first] = {sorted_[t], order_[t]};
      std::stable_sort(crowded_.begin(), crowded_.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      for (std::size_t t = first; t < last; ++t) {
        sorted_[t] = crowded_[t - first].first;
        order_[t] = crowded_[t - first].second;
      }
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
    while (a < n && !(sorted_[a] > lo)) ++a;
    b = std::max(a, b);
    while (b < n && sorted_[b] < hi) ++b;
    slice_[k] = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
  }
}

std::span<const std::uint32_t> BinMembers::of(std::size_t bin) {
  const std::span<const std::uint32_t> members = by_phase(bin);
  ascending_.assign(members.begin(), members.end());
  std::sort(ascending_.begin(), ascending_.end());
  return ascending_;
}

}  // namespace tessivar
