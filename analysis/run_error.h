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
// catches it and shows number() and what() to the user.
class RunError : public std::runtime_error {
 public:
  RunError(ErrorNumber number, const std::string& text)
      : std::runtime_error(text), number_(number) {}

  ErrorNumber number() const noexcept { return number_; }

 private:
  ErrorNumber number_;
};

}  // namespace tessivar
