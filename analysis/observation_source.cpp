// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/observation_source.h"

#include <cmath>
#include <string>

#include "analysis/data_line.h"
#include "analysis/run_error.h"

namespace tessivar {
namespace {

// Serves phase and magnitude pairs from two spans through one shared cursor, next_. read_phase()
// looks at the current pair without moving on, and read_magnitude() completes it and advances, so
// the two must alternate, with at_end() asked before each pair. Both pass their value through
// finite(), which throws an error naming the observation counted from 1.
[[noreturn, gnu::cold, gnu::noinline]] void not_finite(double x, const char* what,
                                                       std::size_t index) {
  throw RunError(ErrorNumber::field, "observation " + std::to_string(index + 1) + ": the " + what +
                                         " " + shortest_number(x) + " is not a number");
}

// The message out of line, so that the check is a compare and a branch in its caller.
double finite(double x, const char* what, std::size_t index) {
  if (!std::isfinite(x)) not_finite(x, what, index);
  return x;
}

}  // namespace

ObservationArrays::ObservationArrays(std::span<const double> phase, std::span<const double> mag)
    : phase_(phase), mag_(mag) {
  // at_end() tests only the phases' length, so equal lengths are what keep read_magnitude() within
  // its span.
  if (phase_.size() != mag_.size()) {
    throw RunError(ErrorNumber::pair_cut,
                   "the observations do not pair up: " + std::to_string(phase_.size()) +
                       " phases and " + std::to_string(mag_.size()) + " magnitudes");
  }
}

bool ObservationArrays::at_end() { return next_ >= phase_.size(); }

double ObservationArrays::read_phase() { return finite(phase_[next_], "phase", next_); }

double ObservationArrays::read_magnitude() {
  // The check comes before the increment, so a throw leaves the cursor on the faulty pair.
  const double mag = finite(mag_[next_], "magnitude", next_);
  ++next_;
  return mag;
}

}  // namespace tessivar
