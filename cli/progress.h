// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace tessivar::cli {

// A long computation's progress as one line on stderr, drawn only on a
// terminal and only once the work has run for a second, so quick runs and
// redirected ones print nothing extra. Redrawn when its text changes, cleared
// when it goes. Serves as the computation's progress callback.
class ProgressLine {
 public:
  using Text = std::function<std::string(std::size_t done, std::size_t total)>;
  explicit ProgressLine(Text text);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine();

  // Always true: the work goes on.
  bool operator()(std::size_t done, std::size_t total);

 private:
  using clock = std::chrono::steady_clock;
  Text text_;
  bool terminal_;
  clock::time_point start_;
  std::string shown_;  // the text on the line; empty before the first draw
};

// A bar of 30 characters, filled of them drawn: "[#########                     ]".
std::string progress_bar(std::size_t filled);
inline constexpr std::size_t progress_bar_width = 30;

}  // namespace tessivar::cli
