// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/working_tables.h"

namespace tessivar {

// The working tables together with the reduction of one bin.
class BinReduction : public WorkingTables {
 public:
  // Reduces window entries 1..win_count to one magnitude and stores it with
  // bin_center in the result slot round(100 * bin_center). The entries are
  // exchange-sorted by phase (equal phases keep their order), then folded
  // pairwise from the outside in, each fold a weight-weighted mean, until one
  // entry is left: with unit weights, the mean of the magnitudes, rounded as
  // that pairing order rounds it. Consumes the window buffer. win_count 0
  // stores nothing. A non-finite mean is an overflow error.
  void velk_sub();

 private:
  void sort_window(long n);  // exchange sort of window entries 1..n by phase
};

}  // namespace tessivar
