// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "analysis/compute_run.h"
#include "analysis/data_line.h"
#include "analysis/run_error.h"

namespace tessivar {
namespace {

long whole(const Cell& count) { return round_to_slot(count.value()).value_or(0); }

}  // namespace

// For i from 1 to n - 1 and j from i + 1 to n: if phase i > phase j, swap
// entries i and j. The exchanges are decided on the phases alone, so they run
// on a copy of the phases with each entry's starting slot beside it, and the
// entries are moved once at the end. Entry i is carried in registers while j
// runs; swapping with the carried copy is the same exchange as with slot i.
void PhaseBinAnalysis::sort_window(long n) {
  const std::span<Cell> phase = win_phase.through(n);
  const std::span<Cell> mag = win_mag.through(n);
  const std::span<Cell> weight = win_weight.through(n);

  // Already in order (as windows of a file sorted by phase are): no pair is
  // ever out of order, so the sort would exchange nothing.
  bool ordered = true;
  for (long j = 2; j <= n && ordered; ++j) ordered = !(phase[j - 1].value() > phase[j].value());
  if (ordered) return;

  std::vector<double>& key = sort_key_;
  std::vector<std::int32_t>& from = sort_from_;
  key.resize(phase.size());
  from.resize(phase.size());
  for (long j = 1; j <= n; ++j) {
    key[j] = phase[j].value();
    from[j] = static_cast<std::int32_t>(j);
  }
  for (long i = 1; i <= n - 1; ++i) {
    double carried_key = key[i];
    std::int32_t carried_from = from[i];
    for (long j = i + 1; j <= n; ++j) {
      const double kj = key[j];
      const std::int32_t fj = from[j];
      const bool exchange = carried_key > kj;
      key[j] = exchange ? carried_key : kj;
      from[j] = exchange ? carried_from : fj;
      carried_key = exchange ? kj : carried_key;
      carried_from = exchange ? fj : carried_from;
    }
    key[i] = carried_key;
    from[i] = carried_from;
  }

  // Slot j now takes the entry that started in slot from[j]: follow each
  // cycle of that permutation once, holding its first entry aside.
  for (long start = 1; start <= n; ++start) {
    if (from[start] == start) continue;
    const Cell p = phase[start], m = mag[start], w = weight[start];
    long slot = start;
    for (;;) {
      const long source = from[slot];
      from[slot] = static_cast<std::int32_t>(slot);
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

    // Exchange sort, not a library sort: the order it leaves equal phases in
    // decides the pairing, and so how the mean rounds.
    sort_window(n);

    long i = 1;
    long k = n;
    for (;; ++i) {
      k = n - i + 1;
      if (i >= k) break;
      const double r = 1.0 / (win_weight[i] / win_weight[k] + 1.0);
      const double phase = win_phase[i] + (win_phase[k] - win_phase[i]) * r;
      const double mag = win_mag[i] + (win_mag[k] - win_mag[i]) * r;
      if (!std::isfinite(phase) || !std::isfinite(mag)) {
        throw RunError(ErrorNumber::overflow,
                       "arithmetic overflow while averaging the bin at phase " +
                           bin_phase_text(bin_center) +
                           ": its magnitudes are too large to average in double precision");
      }
      win_phase[i] = phase;
      win_mag[i] = mag;
      win_weight[i] = win_weight[i] + win_weight[k];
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
