// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace tessivar::cli {

// Keeps one status line on stderr, redrawn in place: a call compares its text with the last one
// drawn, and the destructor blanks whatever was shown.
ProgressLine::ProgressLine(Text text)
    : text_(std::move(text)), terminal_(isatty(STDERR_FILENO) == 1), start_(clock::now()) {}

ProgressLine::~ProgressLine() {
  // The 60 blanks cover the period search's line of 10 + 32 + 1 + 4 = 47 characters.
  if (!shown_.empty()) std::fprintf(stderr, "\r%60s\r", "");
}

bool ProgressLine::operator()(std::size_t done, std::size_t total) {
  if (!terminal_ || clock::now() - start_ < std::chrono::seconds(1)) return true;
  std::string text = text_(done, total);
  if (text == shown_) return true;
  std::fprintf(stderr, "\r%s", text.c_str());
  std::fflush(stderr);
  shown_ = std::move(text);
  return true;
}

std::string progress_bar(std::size_t filled) {
  std::string bar(progress_bar_width + 2, ' ');
  bar.front() = '[';
  bar.back() = ']';
  // Capped at the width, so the closing bracket survives.
  bar.replace(1, std::min(filled, progress_bar_width), std::min(filled, progress_bar_width), '#');
  return bar;
}

}  // namespace tessivar::cli
