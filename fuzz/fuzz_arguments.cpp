// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Argument vectors (the input's bytes split at NUL) through the options every
// command shares: each is taken, or a usage error says why; whatever is
// taken gives settings a run can use, and nothing else is ever thrown.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/series/fold.h"
#include "check.h"

using namespace tessivar;
using namespace tessivar::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (std::size_t start = 0; start <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    args.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  cli::OptionTable table;
  cli::add_run_options(table);
  table.add_flag("--help");
  cli::RunSettings settings;
  try {
    const cli::OneFileScan scan = cli::scan_one_file(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          return cli::take_run_option(settings, name, value);
        },
        [](std::string_view) { return 0; });
    if (scan.answered) return 0;
    cli::require_one_file(scan);
    cli::check_series_settings(settings.series);
    check(scan.files == 1, "a run over other than one file");
    if (const std::optional<FoldSettings> fold = cli::fold_settings(settings))
      check(valid_period(fold->period), "a fold with a period it cannot use");
    cli::output_settings(settings);
  } catch (const cli::UsageError&) {
  }
  return 0;
}
