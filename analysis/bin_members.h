// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tessivar {

// Which observations each bin's window takes: for bin k with phase center[k],
// every observation j with center[k] - 0.005 < phase[j] < center[k] + 0.005
// (both strict, computed in double precision as the sweep computes them). An
// observation on a computed boundary belongs to neither side; one that two
// windows both reach (they may overlap by a rounding) is in both.
//
// The observations are sorted by phase once, equal phases in the order of j,
// so each window is a slice of that order, already sorted: a counting sort
// into about one bucket per two observations, then each bucket ordered on its
// own. Costs O(phases + bins) in time and memory for phases spread over their
// range, where scanning every observation for every bin costs their product;
// phases crowded into one bucket cost a library sort of that bucket.
class BinMembers {
 public:
  // centers must ascend, as the sweep's accumulated phases do.
  void assign(std::span<const double> phase, std::span<const double> center);

  std::size_t count(std::size_t bin) const { return slice_[bin].second - slice_[bin].first; }
  // Indices into phase of the observations bin takes, by ascending phase,
  // equal phases by ascending index.
  std::span<const std::uint32_t> by_phase(std::size_t bin) const {
    return std::span(order_).subspan(slice_[bin].first, count(bin));
  }
  // The same indices, ascending; valid until the next call.
  std::span<const std::uint32_t> of(std::size_t bin);

 private:
  std::vector<std::uint32_t> order_;                            // indices into phase, by phase
  std::vector<std::pair<std::uint32_t, std::uint32_t>> slice_;  // bin k is order_[first, second)
  std::vector<std::uint32_t> bucket_;
  std::vector<std::pair<double, std::uint32_t>> crowded_;
  std::vector<std::uint32_t> ascending_;
};

}  // namespace tessivar
