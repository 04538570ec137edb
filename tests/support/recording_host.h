// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/text_host.h"

namespace tessivar::testing {

// A host that keeps what a run gives it, so a test can compare it exactly.
class RecordingHost : public TextHost {
 public:
  std::vector<Pointer> pointers;
  int echo_sets = 0;

  void set_echo_text(std::string_view text) override {
    TextHost::set_echo_text(text);
    ++echo_sets;
  }
  void set_pointer(Pointer pointer) override { pointers.push_back(pointer); }
};

}  // namespace tessivar::testing
