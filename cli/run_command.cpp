// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The default command: one compute run over a phased data file.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/compute_run.h"
#include "analysis/folded_series.h"
#include "analysis/name_text.h"
#include "analysis/result_format.h"
#include "analysis/run_error.h"
#include "analysis/version.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/run_options.h"

namespace tessivar::cli {
namespace {

const std::string usage =
    std::string(
        "usage: tessivar-cli [--range TEXT] [--echo] [--format F] [time-series options] FILE\n"
        "       tessivar-cli fold --period P [time-series options] FILE\n"
        "       tessivar-cli period [options] [time-series options] FILE\n"
        "Reduces the phased light curve in FILE to one mean magnitude per 0.01 phase bin\n"
        "and prints the bin listing, as the window's listing pane shows it (CR LF lines).\n"
        "With --period, FILE is a time series (a CSV or a table of columns), folded first.\n"
        "\n"
        "  --range TEXT      upper end of the phase range, read as the window's range box\n"
        "                    reads it (default \"1.0\"; at most 2.00)\n"
        "  --echo            print the echo of the observations read instead of the listing\n"
        "  --format F        listing (default), csv or json: csv and json give each bin's\n"
        "                    count, magnitude, standard deviation, standard error, min\n"
        "                    and max (with --echo: the observations)\n") +
    series_options_help +
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "FILE holds phase and magnitude pairs separated by blanks, line ends or one comma.\n"
    "'fold' prints the folded time series as such a file ('tessivar-cli fold --help');\n"
    "'period' finds the period of a time series ('tessivar-cli period --help').\n"
    "On an error nothing is printed on stdout, the reason goes to stderr and the exit\n"
    "status is 1; bad usage exits with 2.\n";

class CliHost : public ComputeHost {
 public:
  CliHost(std::string file_name, std::string range)
      : file_name_(std::move(file_name)), range_(std::move(range)) {}

  std::string file_name_text() const override { return file_name_; }
  std::string range_text() const override { return range_; }
  void set_echo_text(std::string_view text) override { echo_ = text; }
  std::string listing_text() const override { return listing_; }
  void set_listing_text(std::string_view text) override { listing_ = text; }
  void set_pointer(Pointer) override {}

  const std::string& echo() const { return echo_; }
  const std::string& listing() const { return listing_; }

 private:
  std::string file_name_;
  std::string range_;
  std::string echo_;
  std::string listing_;
};

}  // namespace

int run_command(std::span<const std::string_view> args) {
  OptionTable table;
  add_run_options(table);
  table.add_flag("--help");
  table.add_flag("--version");

  RunSettings settings;
  std::string file;
  int files = 0;
  int early_status = 0;
  try {
    const bool go_on = scan_arguments(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          if (take_run_option(settings, name, value)) return true;
          early_status =
              write_output(name == "--help" ? std::string(usage)
                                            : "tessivar-cli " + std::string(version) + "\n");
          return false;
        },
        [&](std::string_view operand) {
          file = std::string(operand);
          ++files;
        });
    if (!go_on) return early_status;
    if (files != 1) throw UsageError(files == 0 ? "no FILE given" : "give exactly one FILE");
    check_series_settings(settings.series);
  } catch (const UsageError& error) {
    return usage_error(error.what());
  }

  // "--range --echo FILE" takes "--echo" as the range, as documented; a slip
  // like that should not pass unnoticed.
  if (settings.range.starts_with("--")) {
    std::fprintf(stderr,
                 "tessivar-cli: warning: the range text %s starts with \"--\": it is taken as "
                 "the range, not as an option, and reads as 0\n",
                 quoted_name(settings.range).c_str());
  }
  return run_settings(settings, file);
}

int run_settings(const RunSettings& settings, const std::string& file) {
  const bool bins = !settings.echo;
  // The echo text is built only when it is printed.
  RunOptions options;
  options.echo = settings.echo && settings.format == OutputFormat::listing;
  options.statistics = bins && settings.format != OutputFormat::listing;

  CliHost host(file, settings.range);
  FoldedSeriesHost series_host(host, settings.series.fold);
  const bool folding = settings.series.period_text.has_value();
  ComputeHost& run_host = folding ? static_cast<ComputeHost&>(series_host) : host;
  PhaseBinAnalysis analysis(run_host, options);
  try {
    analysis.compute_run();
  } catch (const RunError& error) {
    if (folding) warn_skipped_rows(series_host.skipped_count(), series_host.first_skipped_line());
    return run_error(error);
  }
  if (folding) warn_skipped_rows(series_host.skipped_count(), series_host.first_skipped_line());

  switch (settings.format) {
    case OutputFormat::listing: return write_output(settings.echo ? host.echo() : host.listing());
    case OutputFormat::csv:
      if (bins) return write_output(bins_csv(analysis.statistics()));
      {
        const RunObservations read = run_observations(analysis);
        return write_output(observations_csv(read.phase, read.mag));
      }
    case OutputFormat::json:
      if (bins) {
        return write_output(bins_json(analysis.statistics(), analysis.phase_max_value(), file));
      }
      {
        const RunObservations read = run_observations(analysis);
        return write_output(
            observations_json(read.phase, read.mag, analysis.phase_max_value(), file));
      }
  }
  return 1;
}

}  // namespace tessivar::cli
