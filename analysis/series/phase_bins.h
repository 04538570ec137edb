// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/compute_run.h"

namespace tessivar {

// How the bins of a time-series run or a plot are laid: their width in phase
// and how a bin's magnitude is taken. The default is the classic run's.
struct BinSettings {
  double width = 0.01;    // > 0 and at most 0.5
  bool weighted = false;  // the 1/sigma^2 mean of the observations' errors
  bool classic() const { return width == 0.01 && !weighted; }
};

// A width a run can take: finite, above 0, at most half a cycle.
bool valid_bin_width(double width);

// The width of n bins a cycle; nothing when n is not 2..10000 (a width
// above 0.5).
std::optional<double> bins_per_cycle_width(long n);

// Phased observations with what binning needs besides phase and magnitude.
struct PhasedObservations {
  std::vector<double> phase;
  std::vector<double> mag;
  std::vector<double> mag_err;  // empty, or one per observation (NaN: none)
  std::vector<long> line;       // empty, or where each came from, for messages
};

// Every phase and magnitude of a phased data file, read as a run reads them;
// a fault is the run's RunError.
PhasedObservations read_phased_observations(const std::string& file_name);

// The bins at k * width (the phase accumulated bin by bin, as the classic
// sweep places them) for k = 0..K, K = floor(range_end / width + 1e-9); none
// when range_end is negative. Each bin takes the observations strictly within
// +-width / 2 of its phase, and the leading observations below width / 2 count
// again at phase + 1, as in the classic run. Unweighted, a bin's magnitude is
// the classic pairwise mean, so width 0.01 gives the classic run's statistics
// bit for bit. Weighted, it is sum(m / s^2) / sum(1 / s^2) with std_error
// 1 / sqrt(sum(1 / s^2)); std_dev stays the sample's. The range may end at
// most at last_phase. A fault (no error to weight by, a range past
// last_phase, a mean that overflows) is a RunError.
std::vector<BinStatistics> bin_observations(const PhasedObservations& observations,
                                            double range_end, const BinSettings& settings,
                                            double last_phase);

// The bins as the classic listing prints them: "phase magnitude" CR LF a bin,
// an empty line for an empty bin.
std::string bins_listing(const std::vector<BinStatistics>& bins);

}  // namespace tessivar
