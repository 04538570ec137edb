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

void BinMembers::assign(std::span<const double> phase_of, std::span<const double> center) {
  const double* const phase_data = phase_of.data();
  const auto phase = [phase_data](std::size_t j) { return phase_data[j]; };
  const std::size_t bins = center.size();
  const std::size_t n = phase_of.size();
  if (n >= UINT32_MAX || bins >= UINT32_MAX) {
    throw RunError(ErrorNumber::capacity, "more observations or bins than a run can index");
  }

  // Only phases within the outer bounds of the windows are sorted; the rest
  // (and NaN) are in no window. The bucket of a phase is a rounding of
  // (phase - low) * scale, which never decreases as the phase grows, so the
  // buckets come in phase order and only the phases within one bucket need
  // ordering.
  order_.clear();
  slice_.assign(bins, {0, 0});
  if (bins == 0) return;
  const double low = center.front() - 0.005;
  const double high = center.back() + 0.005;
  const std::size_t buckets = n / 2 + 1;
  double scale = static_cast<double>(buckets) / (high - low);
  if (!(scale > 0.0 && scale < std::numeric_limits<double>::infinity())) scale = 0.0;
  const auto inside = [&](double p) { return (p > low) & (p < high); };
  // Through a signed conversion, one instruction where an unsigned one takes a branch.
  const auto bucket_of = [&](double p) -> std::size_t {
    const double b = (p - low) * scale;
    return b < static_cast<double>(buckets) ? static_cast<std::size_t>(static_cast<long>(b))
                                            : buckets - 1;
  };
  bucket_.assign(buckets + 1, 0);
  for (std::size_t j = 0; j < n; ++j) {
    const double p = phase(j);
    if (inside(p)) ++bucket_[bucket_of(p) + 1];
  }
  std::size_t largest = 0;
  for (std::size_t b = 1; b <= buckets; ++b) {
    largest = std::max<std::size_t>(largest, bucket_[b]);
    bucket_[b] += bucket_[b - 1];
  }
  // bucket_[b] is now where bucket b starts; filled in the order of j.
  order_.resize(bucket_[buckets]);
  for (std::size_t j = 0; j < n; ++j) {
    const double p = phase(j);
    if (inside(p)) order_[bucket_[bucket_of(p)]++] = static_cast<std::uint32_t>(j);
  }
  // Each bucket is ordered stably: a strict comparison never moves an entry
  // past an equal one, nor past one of an earlier bucket, which is never
  // greater. Small buckets are ordered in one insertion sort of the whole.
  const std::size_t m = order_.size();
  if (largest <= insertion_limit) {
    for (std::size_t t = 1; t < m; ++t) {
      const std::uint32_t j = order_[t];
      const double p = phase(j);
      std::size_t s = t;
      for (; s > 0 && p < phase(order_[s - 1]); --s) order_[s] = order_[s - 1];
      order_[s] = j;
    }
  } else {
    // bucket_[b] is now where bucket b ends.
    for (std::size_t b = 0; b < buckets; ++b) {
      const std::size_t first = b == 0 ? 0 : bucket_[b - 1];
      const std::size_t last = bucket_[b];
      if (last - first <= insertion_limit) {
        for (std::size_t t = first + 1; t < last; ++t) {
          const std::uint32_t j = order_[t];
          const double p = phase(j);
          std::size_t s = t;
          for (; s > first && p < phase(order_[s - 1]); --s) order_[s] = order_[s - 1];
          order_[s] = j;
        }
        continue;
      }
      crowded_.resize(last - first);
      for (std::size_t t = first; t < last; ++t)
        crowded_[t - first] = {phase(order_[t]), order_[t]};
      std::stable_sort(crowded_.begin(), crowded_.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
      for (std::size_t t = first; t < last; ++t) order_[t] = crowded_[t - first].second;
    }
  }

  // Each window is the run of sorted phases above its lower bound and below
  // its upper one, found by bisection.
  const auto first_above = [&](double bound) {
    return static_cast<std::uint32_t>(
        std::partition_point(order_.begin(), order_.end(),
                             [&](std::uint32_t j) { return !(phase(j) > bound); }) -
        order_.begin());
  };
  const auto first_not_below = [&](double bound) {
    return static_cast<std::uint32_t>(
        std::partition_point(order_.begin(), order_.end(),
                             [&](std::uint32_t j) { return phase(j) < bound; }) -
        order_.begin());
  };
  for (std::size_t k = 0; k < bins; ++k) {
    const std::uint32_t a = first_above(center[k] - 0.005);
    slice_[k] = {a, std::max(a, first_not_below(center[k] + 0.005))};
  }
}

std::span<const std::uint32_t> BinMembers::of(std::size_t bin) {
  const std::span<const std::uint32_t> members = by_phase(bin);
  ascending_.assign(members.begin(), members.end());
  std::sort(ascending_.begin(), ascending_.end());
  return ascending_;
}

}  // namespace tessivar
