// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessivar {

// Which observations each bin's window takes: for bin k with phase center[k],
// every observation j with center[k] - 0.005 < phase[j] < center[k] + 0.005
// (both strict, computed in double precision as the sweep computes them), in
// the order of j. An observation on a computed boundary belongs to neither
// side; one that two windows both reach (they may overlap by a rounding) is in
// both. Costs O(phases + bins) in time and memory, where scanning every
// observation for every bin costs their product.
class BinMembers {
 public:
  // centers must ascend, as the sweep's accumulated phases do.
  void assign(std::span<const double> phase, std::span<const double> center);

  std::size_t count(std::size_t bin) const { return first_[bin + 1] - first_[bin]; }
  // Indices into phase of the observations bin takes, ascending.
  std::span<const std::uint32_t> of(std::size_t bin) const {
    return std::span(members_).subspan(first_[bin], count(bin));
  }

 private:
  std::vector<std::size_t> first_;  // bin k's members are members_[first_[k] .. first_[k + 1])
  std::vector<std::uint32_t> members_;
  // Per observation: the bins it falls in, low_ .. high_ - 1.
  std::vector<std::uint32_t> low_;
  std::vector<std::uint32_t> high_;
};

}  // namespace tessivar
