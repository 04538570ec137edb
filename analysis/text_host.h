// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/compute_run.h"

namespace tessivar {

// A host without a window: it gives a run the file name and range text it
// holds and keeps the echo and listing the run sets; the pointer goes
// nowhere. The command line, the plot program and Python run through it; a
// host that reads its observations from elsewhere overrides
// open_observations().
class TextHost : public ComputeHost {
 public:
  TextHost() = default;
  TextHost(std::string file_name_text, std::string range_text)
      : file_name(std::move(file_name_text)), range(std::move(range_text)) {}

  std::string file_name_text() const override { return file_name; }
  std::string range_text() const override { return range; }
  void set_echo_text(std::string_view text) override { echo = text; }
  std::string listing_text() const override { return listing; }
  void set_listing_text(std::string_view text) override { listing = text; }
  void set_pointer(Pointer) override {}

  std::string file_name;
  std::string range = "1.0";
  std::string echo;     // as the run set it; stays empty when it builds no echo
  std::string listing;  // as the run set it
};

}  // namespace tessivar
