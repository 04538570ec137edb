// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace tessivar {

// Families of run-time errors; the number is what the user sees beside the text.
enum class ErrorNumber : int {
  file = 1,      // the data file cannot be opened or read
  field = 2,     // a field of the data file is not a number, or commas are misplaced
  pair_cut = 3,  // the data file ends in the middle of a pair
  capacity = 4,  // a fixed table would need a slot it does not have
  overflow = 5,  // arithmetic left the range of double
  period = 6,    // a period search cannot run: too few observations, a bad range, a grid too large
  internal = 7,  // a fault of the program, not of its input: a host's last resort
};

// The one error a compute run raises. The core never presents it: the host
// catches it and shows number() and what() to the user. It also says which
// line of its file it concerns and the system's errno, where there is one,
// so that a host need not read them back out of the text.
class RunError : public std::runtime_error {
 public:
  RunError(ErrorNumber number, const std::string& text, long line = 0, int system_error = 0)
      : std::runtime_error(text), number_(number), line_(line), system_error_(system_error) {}

  ErrorNumber number() const noexcept { return number_; }      // the family
  long line() const noexcept { return line_; }                 // 1-based; 0: no line
  int system_error() const noexcept { return system_error_; }  // errno; 0: none

 private:
  ErrorNumber number_;
  long line_;
  int system_error_;
};

}  // namespace tessivar
