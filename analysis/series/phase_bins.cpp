// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/phase_bins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "analysis/data_file.h"
#include "analysis/data_line.h"
#include "analysis/exchange_order.h"
#include "analysis/pair_fold.h"
#include "analysis/run_error.h"
#include "analysis/text/number_text.h"

namespace tessivar {

// The source gives phase and magnitude in turn, so each phase read is followed by its magnitude
// and the two vectors stay the same length. mag_err and line stay empty, so a weighted binning of
// the result fails at observation 1.
PhasedObservations read_phased_observations(const std::string& file_name) {
  DataFileReader file(file_name);
  PhasedObservations o;
  while (!file.at_end()) {
    o.phase.push_back(file.read_phase());
    o.mag.push_back(file.read_magnitude());
  }
  file.close();
  return o;
}
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr long max_bins = 1000000;  // the unlimited run's last bin

// The classic reduction of one window (see PhaseBinAnalysis::velk_sub): the
// entries in the exchange sort's order, folded pairwise from the outside in.
// Kept step for step, so the mean rounds as the classic one does.
double pairwise_mean(std::vector<double>& phase, std::vector<double>& mag, double center,
                     ExchangeOrder& order) {
  // Each entry starts with weight 1. The scratch vectors trade places with the live ones every
  // round, which reuses their storage; phase and mag belong to the caller and come back reordered
  // and overwritten.
  std::vector<double> weight(phase.size(), 1.0);
  std::vector<double> p2, m2, w2;
  std::size_t n = phase.size();
  while (n > 1) {
    const std::span<const std::uint32_t> o =
        order.of(std::span<const double>(phase.data(), n),
                 static_cast<std::size_t>(classic_capacities.window_slots));
    p2.resize(n), m2.resize(n), w2.resize(n);
    for (std::size_t j = 0; j < n; ++j)
      p2[j] = phase[o[j]], m2[j] = mag[o[j]], w2[j] = weight[o[j]];
    std::swap(phase, p2), std::swap(mag, m2), std::swap(weight, w2);
    // Each folded pair lands at its lower index, so the results fill the front of the vectors.
    // With n = 5, (0,4) and (1,3) are folded and entry 2 stays, leaving 3 entries, then 2, then 1.
    std::size_t i = 0;
    std::size_t k = n - 1;
    for (; i < k; ++i, --k) {
      const FoldedPair folded =
          fold_pair(phase[i], mag[i], weight[i], phase[k], mag[k], weight[k], center);
      phase[i] = folded.phase;
      mag[i] = folded.mag;
      weight[i] = folded.weight;
    }
    // i == k means an odd count left a middle entry without a partner; it already sits right after
    // the results and goes into the next round as it is.
    n = i == k ? i + 1 : i;
  }
  // Needs at least one entry, which the caller checks; a single one comes back unchanged.
  return mag[0];
}

// mag must not be empty. With one observation std_dev and std_error keep the NaN the caller put
// there. For magnitudes 10 and 12 the mean is 11, the squares sum to 2, std_dev is sqrt(2 / 1) =
// 1.414 and std_error is 1.
void fill_spread(BinStatistics& s, std::span<const double> mag) {
  const auto n = static_cast<double>(mag.size());
  double sum = 0.0;
  s.min = s.max = mag[0];
  for (const double x : mag) {
    sum += x;
    s.min = std::min(s.min, x);
    s.max = std::max(s.max, x);
  }
  if (mag.size() < 2) return;
  const double mean = sum / n;
  double squares = 0.0;
  for (const double x : mag) squares += (x - mean) * (x - mean);
  s.std_dev = std::sqrt(squares / (n - 1.0));
  s.std_error = s.std_dev / std::sqrt(n);
}

}  // namespace

bool valid_bin_width(double width) { return std::isfinite(width) && width > 0.0 && width <= 0.5; }

std::optional<double> bins_per_cycle_width(long n) {
  if (n < 2 || n > 10000) return std::nullopt;
  const double width = 1.0 / static_cast<double>(n);
  if (!valid_bin_width(width)) return std::nullopt;
  return width;
}

std::vector<BinStatistics> bin_observations(const PhasedObservations& observations,
                                            double range_end, const BinSettings& settings,
                                            double last_phase) {
  if (!valid_bin_width(settings.width)) {
    throw RunError(ErrorNumber::field, "the bin width " + shortest_number(settings.width) +
                                           " is not above 0 and at most 0.5");
  }
  const double width = settings.width;
  const double half = width / 2.0;
  std::vector<BinStatistics> bins;
  if (range_end < 0.0) return bins;
  // The 1e-9 keeps rounding from dropping the last bin: 0.3 / 0.1 comes out just below 3, and a
  // plain floor would give 2.
  const double last = std::floor(range_end / width + 1e-9);
  // Written as a negation so that a NaN range end, which passes the test for a negative one, is
  // refused here.
  if (!(last * width <= last_phase + 1e-9)) {
    throw RunError(ErrorNumber::capacity, "the phase range ends at " + shortest_number(range_end) +
                                              ", past the last bin, " + bin_phase_text(last_phase));
  }
  // This has to come before the conversion to an integer, which is undefined for a value out of
  // range. last counts from 0, so 999999 gives the full 1000000 bins.
  if (!(last < max_bins)) {
    throw RunError(ErrorNumber::capacity, "bins of width " + shortest_number(width) +
                                              " up to phase " + shortest_number(range_end) +
                                              " are more than " + std::to_string(max_bins) +
                                              ", the most a run lists");
  }
  const auto bin_count = static_cast<std::size_t>(last) + 1;

  // The observations and the leading ones' copies at phase + 1.
  std::vector<double> phase = observations.phase;
  std::vector<double> mag = observations.mag;
  // origin[j] is the observation entry j was read as; the copies below need it to find their
  // error, since mag_err is not extended.
  std::vector<std::size_t> origin(phase.size());
  std::iota(origin.begin(), origin.end(), std::size_t{0});
  const std::size_t read = phase.size();
  // The loop stops at the first phase not below half, so a small phase further on gets no copy.
  // With width 0.1, a leading 0.03 is added as 1.03 and counts in the bin at 1.0 too.
  for (std::size_t j = 0; j < read && phase[j] < half; ++j) {
    phase.push_back(phase[j] + 1.0);
    mag.push_back(mag[j]);
    origin.push_back(j);
  }

  if (settings.weighted) {
    // All errors are checked before any bin is made, so a bad one is reported even on an
    // observation that no bin reaches.
    for (std::size_t j = 0; j < read; ++j) {
      const double s = j < observations.mag_err.size() ? observations.mag_err[j] : nan;
      if (!(std::isfinite(s) && s > 0.0)) {
        const std::string where = j < observations.line.size()
                                      ? "line " + std::to_string(observations.line[j])
                                      : "observation " + std::to_string(j + 1);
        throw RunError(ErrorNumber::field, where +
                                               ": a weighted mean needs a magnitude error above "
                                               "0 on every observation");
      }
    }
  }

  // By phase, ties in reading order, so each window is one run of it.
  std::vector<std::size_t> by_phase(phase.size());
  std::iota(by_phase.begin(), by_phase.end(), std::size_t{0});
  // Sorting indices instead of the values keeps the reading order, which each window needs back
  // below.
  std::stable_sort(by_phase.begin(), by_phase.end(),
                   [&](std::size_t a, std::size_t b) { return phase[a] < phase[b]; });

  ExchangeOrder order;
  std::vector<std::size_t> members;
  std::vector<double> w_phase, w_mag;
  double center = 0.0;
  bins.reserve(bin_count);
  for (std::size_t k = 0; k < bin_count; ++k) {
    if (k > 0) center += width;
    const double lo = center - half;
    const double hi = center + half;
    // Both edges are excluded: with width 0.1, a phase of exactly 0.05 is in neither the bin at 0
    // nor the one at 0.1.
    auto first = std::partition_point(by_phase.begin(), by_phase.end(),
                                      [&](std::size_t j) { return !(phase[j] > lo); });
    members.clear();
    for (auto it = first; it != by_phase.end() && phase[*it] < hi; ++it) members.push_back(*it);
    // The copies at phase + 1 were appended last, so they follow every observation read.
    std::sort(members.begin(), members.end());  // reading order, as a window fills

    BinStatistics s{center, static_cast<long>(members.size()), nan, nan, nan, nan, nan};
    if (!members.empty()) {
      w_phase.clear();
      w_mag.clear();
      for (const std::size_t j : members) w_phase.push_back(phase[j]), w_mag.push_back(mag[j]);
      // This must run first: pairwise_mean() overwrites w_mag, and the weighted branch replaces
      // the std_error set here.
      fill_spread(s, w_mag);
      if (settings.weighted) {
        double sum_w = 0.0;
        double sum_wm = 0.0;
        for (const std::size_t j : members) {
          // For magnitudes 10 and 13 with errors 1 and 2, the weights are 1 and 0.25, the mean is
          // 13.25 / 1.25 = 10.6 and std_error is 0.894.
          const double e = observations.mag_err[origin[j]];
          const double w = 1.0 / (e * e);
          sum_w += w;
          sum_wm += w * mag[j];
        }
        s.magnitude = sum_wm / sum_w;
        s.std_error = 1.0 / std::sqrt(sum_w);
        // An error of 1e-200 passes the check above, but its square underflows to 0, the weight
        // becomes infinite and the mean NaN.
        if (!std::isfinite(s.magnitude) || !std::isfinite(s.std_error)) {
          throw RunError(ErrorNumber::overflow,
                         "arithmetic overflow while averaging the bin at phase " +
                             bin_phase_text(center) + ": its errors are too small to weight by");
        }
      } else {
        s.magnitude = pairwise_mean(w_phase, w_mag, center, order);
      }
    }
    bins.push_back(s);
  }
  return bins;
}

std::string bins_listing(const std::vector<BinStatistics>& bins) {
  std::string listing;
  for (const BinStatistics& b : bins) {
    // The magnitude of an empty bin is NaN, so count decides here and the NaN never reaches the
    // listing.
    if (b.count == 0) {
      append_data_line(listing, Cell(), Cell());
    } else {
      append_data_line(listing, b.phase, b.magnitude);
    }
  }
  return listing;
}

}  // namespace tessivar
