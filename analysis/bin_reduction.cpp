#include "analysis/bin_reduction.h"

#include <cmath>
#include <utility>

#include "analysis/data_line.h"
#include "analysis/run_error.h"

namespace tessivar {
namespace {

long whole(const Cell& count) { return round_to_slot(count.value()).value_or(0); }

}  // namespace

void BinReduction::velk_sub() {
  for (;;) {
    const long n = whole(win_count);
    if (n <= 0) return;
    if (n == 1) break;

    // Exchange sort, not a library sort: the order it leaves equal phases in
    // decides the pairing, and so how the mean rounds.
    for (long i = 1; i <= n - 1; ++i) {
      for (long j = i + 1; j <= n; ++j) {
        if (win_phase[i] > win_phase[j]) {
          std::swap(win_phase[i], win_phase[j]);
          std::swap(win_mag[i], win_mag[j]);
          std::swap(win_weight[i], win_weight[j]);
        }
      }
    }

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
  if (!b || *b < 0 || *b >= bin_mag.slot_count) {
    throw RunError(ErrorNumber::capacity, "the bin at phase " + bin_phase_text(bin_center) +
                                              " is past the last bin, 2.00");
  }
  bin_phase[*b] = bin_center;
  bin_mag[*b] = win_mag[1];
}

}  // namespace tessivar
