// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A whole compute run through a headless host. The input's first line (up to
// 24 bytes) is the range text, the rest the data file. A run ends in one of
// the run-time errors, or with an echo of one data line per pair read and a
// listing of exactly K + 1 lines, each empty or a data line, whose magnitudes
// lie within those read; no pane ever shows "inf" or "nan". A run without the
// classic capacities gives the same bytes or the same error wherever no
// capacity stops the classic run.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "analysis/compute_run.h"
#include "analysis/run_error.h"
#include "analysis/text/number_text.h"
#include "check.h"
#include "support/recording_host.h"
#include "temp_file.h"

using namespace tessivar::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::size_t split = newline != std::string_view::npos && newline <= 24 ? newline : 0;
  const std::string_view range = input.substr(0, split);
  const std::string_view file = input.substr(split == 0 ? 0 : split + 1);

  // One window's worth of tables for the whole fuzzing session, as the window
  // keeps them: nothing of an earlier input may show in a later one.
  static tessivar::testing::RecordingHost host;
  static tessivar::PhaseBinAnalysis analysis(host);
  host.range = std::string(range);
  host.file_name =
      scratch().write(reinterpret_cast<const unsigned char*>(file.data()), file.size());
  host.echo.clear();
  host.listing.clear();
  host.pointers.clear();
  // The same input without the classic capacities: wherever the classic run
  // is not stopped by one, the same bytes or the same error.
  static tessivar::testing::RecordingHost unlimited_host;
  static tessivar::PhaseBinAnalysis unlimited(
      unlimited_host, tessivar::RunOptions{true, false, tessivar::Limits::none});
  unlimited_host.range = host.range;
  unlimited_host.file_name = host.file_name;
  unlimited_host.echo.clear();
  unlimited_host.listing.clear();
  std::string unlimited_error;
  try {
    unlimited.compute_run();
  } catch (const tessivar::RunError& e) {
    unlimited_error = std::to_string(static_cast<int>(e.number())) + ": " + e.what();
  }

  try {
    analysis.compute_run();
  } catch (const tessivar::RunError& e) {
    const int number = static_cast<int>(e.number());
    check(number >= 1 && number <= 5, "unknown error number", e.what());
    check(host.pointers.size() == 2 && host.pointers.back() == tessivar::Pointer::normal,
          "pointer not back to normal after an error");
    if (e.number() != tessivar::ErrorNumber::capacity) {
      check(unlimited_error == std::to_string(number) + ": " + e.what(),
            "without limits, another outcome than the classic error", unlimited_error);
    }
    return 0;
  }
  check(unlimited_error.empty(), "without limits, an error where the classic run has none",
        unlimited_error);
  check(unlimited_host.listing == host.listing && unlimited_host.echo == host.echo,
        "without limits, other bytes than the classic run's", unlimited_host.listing);

  for (const std::string* text : {&host.echo, &host.listing}) {
    check(text->find("inf") == std::string::npos && text->find("nan") == std::string::npos,
          "a pane shows inf or nan", *text);
  }

  const auto echo = crlf_lines(host.echo);
  check(echo.size() * 2 == count_fields(file), "echo lines differ from the pairs read");
  for (const auto line : echo) check(data_line_shape(line), "echo line is not a data line", line);

  const double phase_max = tessivar::leading_number(range);
  const std::size_t bins =
      phase_max < 0 ? 0 : static_cast<std::size_t>(std::floor(100.0 * phase_max + 1e-9)) + 1;
  const auto listing = crlf_lines(host.listing);
  check(listing.size() == bins, "listing has the wrong number of lines", host.listing);

  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (long i = 1; i <= static_cast<long>(echo.size()); ++i) {
    lo = std::min(lo, analysis.raw_mag[i].value());
    hi = std::max(hi, analysis.raw_mag[i].value());
  }
  for (std::size_t k = 0; k < bins; ++k) {
    if (listing[k].empty()) {
      check(analysis.bin_mag[static_cast<long>(k)].empty(), "a filled bin lists as empty");
      continue;
    }
    check(data_line_shape(listing[k]), "listing line is not a data line", listing[k]);
    const double mag = analysis.bin_mag[static_cast<long>(k)].value();
    const double slack = 1e-12 * std::max(std::abs(lo), std::abs(hi));
    check(mag >= lo - slack && mag <= hi + slack, "a bin's magnitude lies outside those read",
          listing[k]);
  }
  return 0;
}
