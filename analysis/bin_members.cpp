// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/bin_members.h"

#include <cmath>

#include "analysis/run_error.h"

namespace tessivar {

void BinMembers::assign(std::span<const double> phase, std::span<const double> center) {
  const std::size_t bins = center.size();
  const std::size_t n = phase.size();
  if (n > UINT32_MAX || bins > UINT32_MAX) {
    throw RunError(ErrorNumber::capacity, "more observations or bins than a run can index");
  }
  const auto lo = [&](std::size_t k) { return center[k] - 0.005; };
  const auto hi = [&](std::size_t k) { return center[k] + 0.005; };

  // The windows' bounds ascend with k, so the bins holding p are a run
  // [a, b): a the first bin with hi > p, b the first bin past a with lo >= p.
  // round(100 p) lands at or next to that run (the centers drift from k/100
  // by far less than a bin), so each walk takes a step or two.
  low_.resize(n);
  high_.resize(n);
  first_.assign(bins + 1, 0);
  const double last = static_cast<double>(bins - 1);
  for (std::size_t j = 0; j < n; ++j) {
    const double p = phase[j];
    low_[j] = high_[j] = 0;
    if (bins == 0 || std::isnan(p)) continue;
    const double guess = 100.0 * p + 0.5;  // truncated below: round(100 p), near enough
    std::size_t a = !(guess > 0.0) ? 0 : guess >= last ? bins - 1 : static_cast<std::size_t>(guess);
    while (a > 0 && hi(a - 1) > p) --a;
    while (a < bins && !(hi(a) > p)) ++a;
    std::size_t b = a;
    while (b < bins && lo(b) < p) ++b;
    low_[j] = static_cast<std::uint32_t>(a);
    high_[j] = static_cast<std::uint32_t>(b);
    for (std::size_t k = a; k < b; ++k) ++first_[k + 1];
  }
  for (std::size_t k = 0; k < bins; ++k) first_[k + 1] += first_[k];

  // Filled in the order of j, so each bin's members ascend.
  members_.resize(first_[bins]);
  std::vector<std::size_t> next(first_.begin(), first_.end() - 1);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = low_[j]; k < high_[j]; ++k)
      members_[next[k]++] = static_cast<std::uint32_t>(j);
  }
}

}  // namespace tessivar
