// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bin_members.h"
#include "analysis/exchange_order.h"
#include "analysis/observation_source.h"
#include "analysis/working_tables.h"

namespace tessivar {

// The mouse pointer a host shows: the values of the window's pointer setting.
enum class Pointer : int { normal = 0, busy = 11 };

// What a compute run needs from the program that hosts it. The window
// implements it with its controls; the command-line host with strings.
class ComputeHost {
 public:
  virtual ~ComputeHost() = default;
  virtual std::string file_name_text() const = 0;
  virtual std::string range_text() const = 0;
  virtual void set_echo_text(std::string_view text) = 0;
  virtual std::string listing_text() const = 0;
  virtual void set_listing_text(std::string_view text) = 0;
  virtual void set_pointer(Pointer pointer) = 0;

  // Where the run's observations come from: by default the data file that
  // file_name_text() names. Called once per run, after the range is checked.
  virtual std::unique_ptr<ObservationSource> open_observations();
};

// The capacities a run keeps. classic: 5000 raw slots, 1000 observations in
// one bin, the last bin at phase 2.00. none: the tables grow with the input,
// any number of observations and of observations in one bin, and bins up to
// unlimited_capacities.last_bin; every other rule is the same, and an input within the
// classic capacities gives the classic results bit for bit. A bin of more
// than 1000 observations is the one place the two cannot agree (the classic
// run stops there): its window is sorted with equal phases in their current
// order (slot order, on the first pass), where the exchange sort's own order
// of ties would cost the square of the window.
enum class Limits { classic, none };

// What a run does besides the classic listing.
struct RunOptions {
  bool echo = true;         // build the echo text; when false set_echo_text is not called
  bool statistics = false;  // fill statistics() for bins 0..K
  Limits limits = Limits::classic;
};

// One bin's statistics, from exactly the observations its window holds
// (wrap-around copies included), taken before the reduction consumes them.
// They never change a bit of the classic results.
struct BinStatistics {
  double phase;      // the sweep's phase of the bin (accumulated, as the listing prints it)
  long count;        // observations in the window
  double magnitude;  // the classic folded mean, bit for bit; NaN when count == 0
  double std_dev;    // sample standard deviation, n - 1 in the divisor; NaN when count < 2
  double std_error;  // std_dev / sqrt(count); NaN when count < 2
  double min, max;   // NaN when count == 0
};

// All state of the analysis and the two procedures over it: compute_run, the
// one computation, and velk_sub, the reduction of one bin that compute_run
// calls for every bin swept. They share the tables, not arguments. One object
// lives as long as its host and keeps its tables between runs.
class PhaseBinAnalysis {
 public:
  explicit PhaseBinAnalysis(ComputeHost& host, RunOptions options = {});
  PhaseBinAnalysis(const PhaseBinAnalysis&) = delete;
  PhaseBinAnalysis& operator=(const PhaseBinAnalysis&) = delete;

  void set_options(const RunOptions& options) { options_ = options; }
  const RunOptions& options() const { return options_; }
  const Capacities& capacities() const { return capacities_; }

  // Reads the observations the host opens, echoes every one, copies the
  // leading observations below phase 0.005 to phase + 1, reduces the bins at
  // k * 0.01 for k = 0..K with K = floor(100 * range end + 1e-9) (none when
  // the range end is negative; K past the last bin is an error, raised before
  // the observations are opened), and lists them. Each bin takes the
  // observations strictly within +-0.005 of its phase. More observations or
  // copies than raw slots, or more in one bin than window slots, is an error.
  // Any fault is a RunError, with the pointer already back to normal; the
  // host decides what the panes show then.
  void compute_run();

  // Reduces window entries 1..win_count to one magnitude and stores it with
  // bin_center in the result slot round(100 * bin_center). The entries are
  // exchange-sorted by phase, then folded pairwise from the outside in, each
  // fold a weight-weighted mean, until one entry is left: with unit weights,
  // the mean of the magnitudes, rounded as that pairing order rounds it.
  // The sort never exchanges two entries of equal phase with each other, but
  // it is not stable: exchanges with a third entry can reorder them
  // ([0.5a, 0.5b, 0.4] ends as [0.4, 0.5b, 0.5a]). Consumes the window
  // buffer. win_count 0 stores nothing. A non-finite mean is an overflow error.
  void velk_sub();

  // After a run. Each is reset when a run starts, so a failed run leaves none
  // of an earlier run's figures behind (statistics() stays empty).
  const std::vector<BinStatistics>& statistics() const { return statistics_; }  // bins 0..K
  // Pairs read (raw slots 1..observations_read()); the slots after them, up
  // to data_count, hold the wrap-around copies.
  long observations_read() const { return observations_read_; }
  // Bins reduced, and the observations they held (copies counted).
  long bins_swept() const { return bins_swept_; }
  long observations_binned() const { return observations_binned_; }
  double phase_max_value() const { return phase_max.value(); }  // the range end the run used

  // The working tables. Raw series and window buffer use slots from 1 up;
  // slot 0 is never written. The result tables are indexed by bin number, bin
  // b covering phase b * 0.01. Slots are overwritten, never cleared, except
  // that each compute run starts with empty result tables.
  Table raw_phase;  // observations read, then wrap-around copies
  Table raw_mag;
  Table win_phase;  // entries selected for the bin being reduced
  Table win_mag;
  Table win_weight;
  Cell data_count;  // filled raw slots: observations plus copies
  Cell win_count;   // live window entries
  Cell bin_center;  // phase of the bin being reduced
  Table bin_phase;  // bins 0..last_bin
  Table bin_mag;
  Cell phase_max;  // upper end of the phase range

 private:
  void sort_window(long n);  // exchange sort of window entries 1..n by phase

  ComputeHost& host_;
  RunOptions options_;
  Capacities capacities_;
  std::vector<BinStatistics> statistics_;
  long observations_read_ = 0;
  long bins_swept_ = 0;
  long observations_binned_ = 0;
  // Scratch kept between runs: the bins' members, the window's sort.
  BinMembers members_;
  std::vector<double> member_phase_, bin_centers_;
  ExchangeOrder order_;
  std::vector<double> sort_key_;
  std::vector<std::uint32_t> sort_from_;
  // A tied window's first order: each observation's slot, and the window by phase.
  std::vector<std::uint32_t> slot_of_, first_slot_, first_order_;
};

}  // namespace tessivar
