// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bin_reduction.h"
#include "analysis/observation_source.h"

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

// What a run does besides the classic listing.
struct RunOptions {
  bool echo = true;         // build the echo text; when false set_echo_text is not called
  bool statistics = false;  // fill statistics() for bins 0..K
};

// One bin's statistics, from exactly the observations its window holds
// (wrap-around copies included), taken before the reduction consumes them.
// They never change a bit of the classic results.
struct BinStatistics {
  double phase;      // the sweep's phase of the bin (accumulated, as the listing prints it)
  long count;        // observations in the window
  double magnitude;  // the classic folded mean, bit for bit; NaN when count == 0
  double
      std_dev;  // sample standard deviation about the arithmetic mean (n - 1); NaN when count < 2
  double std_error;  // std_dev / sqrt(count); NaN when count < 2
  double min, max;   // NaN when count == 0
};

// The working tables, the bin reduction and the one computation over them.
// One object lives as long as its host and keeps its tables between runs.
class PhaseBinAnalysis : public BinReduction {
 public:
  explicit PhaseBinAnalysis(ComputeHost& host, RunOptions options = {})
      : host_(host), options_(options) {}

  void set_options(const RunOptions& options) { options_ = options; }

  // Reads the observations the host opens, echoes every one, copies the
  // leading observations below phase 0.005 to phase + 1, reduces the bins at
  // k * 0.01 for k = 0..K with K = floor(100 * range end + 1e-9) (none when
  // the range end is negative; K above 200 is an error, raised before the file
  // is opened), and lists them. Each bin takes the observations strictly
  // within +-0.005 of its phase. Capacities: 5000 raw slots counting the
  // copies, 1000 observations in one bin. Any fault is a RunError, with the
  // pointer already back to normal; the host decides what the panes show then.
  void compute_run();

  // After a run. Each is reset when a run starts, so a failed run leaves none
  // of an earlier run's figures behind (statistics() stays empty).
  const std::vector<BinStatistics>& statistics() const { return statistics_; }  // bins 0..K
  // Pairs read (raw slots 1..observations_read()); the slots after them, up
  // to data_count, hold the wrap-around copies.
  long observations_read() const { return observations_read_; }
  double phase_max_value() const { return phase_max.value(); }  // the range end the run used

 private:
  ComputeHost& host_;
  RunOptions options_;
  std::vector<BinStatistics> statistics_;
  long observations_read_ = 0;
};

}  // namespace tessivar
