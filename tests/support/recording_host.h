// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/compute_run.h"

namespace tessivar::testing {

// A host that keeps what a run gives it, so a test can compare it exactly.
class RecordingHost : public ComputeHost {
 public:
  std::string file_name;
  std::string range = "1.0";
  std::string echo;
  std::string listing;
  std::vector<Pointer> pointers;
  int echo_sets = 0;

  std::string file_name_text() const override { return file_name; }
  std::string range_text() const override { return range; }
  void set_echo_text(std::string_view text) override {
    echo = text;
    ++echo_sets;
  }
  std::string listing_text() const override { return listing; }
  void set_listing_text(std::string_view text) override { listing = text; }
  void set_pointer(Pointer pointer) override { pointers.push_back(pointer); }
};

}  // namespace tessivar::testing
