// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "analysis/compute_run.h"
#include "analysis/data_line.h"
#include "analysis/pair_fold.h"
#include "analysis/run_error.h"

namespace tessivar {

void throw_fold_overflow(double center) {
  throw RunError(ErrorNumber::overflow,
                 "arithmetic overflow while averaging the bin at phase " + bin_phase_text(center) +
                     ": its magnitudes are too large to average in double precision");
}

namespace {

long whole(const Cell& count) { return round_to_slot(count.value()).value_or(0); }

}  // namespace

// For i from 1 to n - 1 and j from i + 1 to n: if phase i > phase j, swap
// entries i and j. The exchanges are decided on the phases alone, so the
// order is worked out on a copy of the phases (ExchangeOrder: where they are
// distinct, a count of the phases below each for a window of up to 64 and a
// library sort for a larger one; where they tie, where the exchanges leave
// them, found from the smaller phases around them), and the entries are moved
// once at the end. Windows of more than the classic
// window slots, which only a run without limits has, keep ties in their order.
void PhaseBinAnalysis::sort_window(long n) {
  const std::span<Cell> phase = win_phase.through(n);
  const std::span<Cell> mag = win_mag.through(n);
  const std::span<Cell> weight = win_weight.through(n);

  // Already in order, as a window of distinct phases starts: no pair is ever
  // out of order, so the sort would exchange nothing.
  bool ordered = true;
  for (long j = 2; j <= n && ordered; ++j) ordered = !(phase[j - 1] > phase[j]);
  if (ordered) return;

  std::vector<double>& key = sort_key_;
  key.resize(static_cast<std::size_t>(n));
  for (long j = 1; j <= n; ++j) key[static_cast<std::size_t>(j - 1)] = phase[j].value();
  const std::span<const std::uint32_t> order =
      order_.of(key, static_cast<std::size_t>(classic_capacities.window_slots));
  std::vector<std::uint32_t>& from = sort_from_;
  from.resize(phase.size());
  for (long j = 1; j <= n; ++j) from[j] = order[static_cast<std::size_t>(j - 1)] + 1;

  // Slot j now takes the entry that started in slot from[j]: follow each
  // cycle of that permutation once, holding its first entry aside.
  for (long start = 1; start <= n; ++start) {
    if (from[start] == static_cast<std::uint32_t>(start)) continue;
    const Cell p = phase[start], m = mag[start], w = weight[start];
    long slot = start;
    for (;;) {
      const long source = static_cast<long>(from[slot]);
      from[slot] = static_cast<std::uint32_t>(slot);
      if (source == start) {
        phase[slot] = p, mag[slot] = m, weight[slot] = w;
        break;
      }
      phase[slot] = phase[source], mag[slot] = mag[source], weight[slot] = weight[source];
      slot = source;
    }
  }
}

void PhaseBinAnalysis::velk_sub() {
  for (;;) {
    const long n = whole(win_count);
    if (n <= 0) return;
    if (n == 1) break;

    // The exchange sort's order, not any sort's: the order it leaves equal
    // phases in decides the pairing, and so how the mean rounds.
    sort_window(n);

    const std::span<Cell> phase = win_phase.through(n);
    const std::span<Cell> mag = win_mag.through(n);
    const std::span<Cell> weight = win_weight.through(n);
    long i = 1;
    long k = n;
    for (;; ++i) {
      k = n - i + 1;
      if (i >= k) break;
      const FoldedPair folded =
          fold_pair(phase[i], mag[i], weight[i], phase[k], mag[k], weight[k], bin_center);
      phase[i] = folded.phase;
      mag[i] = folded.mag;
      weight[i] = folded.weight;
    }
    win_count = static_cast<double>(k == i ? i : i - 1);
  }

  const std::optional<long> b = round_to_slot(100.0 * bin_center);
  if (!b || *b < 0 || *b > capacities_.last_bin) {
    throw RunError(ErrorNumber::capacity,
                   "the bin at phase " + bin_phase_text(bin_center) + " is past the last bin, " +
                       bin_phase_text(static_cast<double>(capacities_.last_bin) / 100.0));
  }
  bin_phase[*b] = bin_center;
  bin_mag[*b] = win_mag[1];
}

}  // namespace tessivar
