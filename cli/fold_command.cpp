// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-cli fold: a time series folded into a phased data file on stdout.
#include <string>
#include <string_view>

#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/output/result_format.h"
#include "analysis/run_error.h"
#include "analysis/series/folded_series.h"
#include "cli/commands.h"

namespace tessivar::cli {
namespace {

const std::string usage =
    std::string(
        "usage: tessivar-cli fold --period P [time-series options] FILE\n"
        "Folds the time series in FILE and prints it as a phased data file: one\n"
        "observation a line, phase, a space, magnitude, each as the shortest text that\n"
        "reads back as the same number. Binning that file gives the same listing as\n"
        "binning FILE with the same options.\n"
        "\n") +
    series_options_help +
    "  --help            show this help and exit\n"
    "\n"
    "A row whose magnitude is not a number (\"<14.2\", empty, NA) is skipped, with one\n"
    "warning on stderr. On an error nothing is printed on stdout, the reason goes to\n"
    "stderr and the exit status is 1; bad usage exits with 2.\n";

}  // namespace

int fold_command(std::span<const std::string_view> args) {
  OptionTable table;
  add_series_options(table);
  table.add_flag("--help");

  SeriesSettings settings;
  OneFileScan scan;
  try {
    scan = scan_one_file(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          return take_series_option(settings, name, value);
        },
        [](std::string_view) { return write_output(program, usage); });
    if (scan.answered) return scan.status;
    if (!settings.period_text) throw UsageError("fold needs --period");
    require_one_file(scan);
  } catch (const UsageError& error) {
    return usage_error(program, error.what());
  }

  FoldedSeries series;
  try {
    series = fold_time_series(scan.file, settings.fold);
  } catch (const RunError& error) {
    return run_error(program, error);
  }
  warn_skipped_rows(program, series.skipped_count, series.first_skipped_line);
  return write_output(program, phased_file_text(series.phase, series.mag));
}

}  // namespace tessivar::cli
