#pragma once

#include <string>
#include <string_view>

#include "analysis/bin_reduction.h"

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
};

// The working tables, the bin reduction and the one computation over them.
// One object lives as long as its host and keeps its tables between runs.
class PhaseBinAnalysis : public BinReduction {
 public:
  explicit PhaseBinAnalysis(ComputeHost& host) : host_(host) {}

  // Reads the data file the host names, echoes every observation, copies the
  // leading observations below phase 0.005 to phase + 1, reduces the bins at
  // k * 0.01 for k = 0..K with K = floor(100 * range end + 1e-9) (none when
  // the range end is negative; K above 200 is an error, raised before the file
  // is opened), and lists them. Each bin takes the observations strictly
  // within +-0.005 of its phase. Capacities: 5000 raw slots counting the
  // copies, 1000 observations in one bin. Any fault is a RunError, with the
  // pointer already back to normal; the host decides what the panes show then.
  void compute_run();

 private:
  ComputeHost& host_;
};

}  // namespace tessivar
