// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The default command: one compute run over a phased data file.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/batch/batch.h"
#include "analysis/data_line.h"
#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/output/run_output.h"
#include "analysis/version.h"
#include "cli/commands.h"

namespace tessivar::cli {
namespace {

// Runs the default command from argument list to exit status. The options are first scanned into
// one RunSettings and an output folder, and every usage check is made on them before any run
// starts. One lambda then does the compute run and its warnings for both endings: a single output
// written by write_output, or one file a band through write_each_band. The settings are filled
// during the scan and only read by that lambda, so it must come after the scan and the checks. A
// capacity error from either ending passes through named_way_out first.
const std::string usage =
    std::string(
        "usage: tessivar-cli [--range TEXT] [--echo] [--format F] [--no-limits]\n"
        "                    [time-series options] FILE\n"
        "       tessivar-cli fold --period P [time-series options] FILE\n"
        "       tessivar-cli period [options] [time-series options] FILE\n"
        "       tessivar-cli batch [options] (-o OUTDIR | --table FILE) FILE...\n"
        "       tessivar-cli batch-period [options] -o TABLE FILE...\n"
        "       tessivar-cli fit --period P [options] FILE...\n"
        "       tessivar-cli prewhiten [options] FILE\n"
        "       tessivar-cli oc --period P --epoch E [options] FILE\n"
        "Reduces the phased light curve in FILE to one mean magnitude per 0.01 phase bin\n"
        "and prints the bin listing, as the window's listing pane shows it (CR LF lines).\n"
        "With --period, FILE is a time series (a CSV or a table of columns), folded first.\n"
        "\n"
        "  --range TEXT      upper end of the phase range, read as the window's range box\n"
        "                    reads it (default \"1.0\"; at most 2.00)\n"
        "  --echo            print the echo of the observations read instead of the listing\n"
        "  --format F        listing (default), csv or json: csv and json give each bin's\n"
        "                    count, magnitude, standard deviation, standard error, min\n"
        "                    and max (with --echo: the observations)\n"
        "  --no-limits       lift the capacities (5000 observations, 1000 in one bin, the\n"
        "                    last bin at 2.00): any number of observations, bins up to\n"
        "                    10000.00; the same results wherever those capacities hold\n") +
    series_options_help + stitch_option_help + bin_options_help +
    "  --all-bands       with --period: run each band on its own into NAME-BAND.txt\n"
    "                    (.csv, .json with --format), and print the names written;\n"
    "                    without --epoch every band's phase 0 is the file's first\n"
    "                    observation\n"
    "  -o DIR            with --all-bands: the folder for them, made when missing\n"
    "                    (default: the current folder)\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "FILE holds phase and magnitude pairs separated by blanks, line ends or one comma.\n"
    "'fold' prints the folded time series as such a file ('tessivar-cli fold --help');\n"
    "'period' finds the period of a time series ('tessivar-cli period --help');\n"
    "'batch' runs many files in one go ('tessivar-cli batch --help'), and\n"
    "'batch-period' finds the periods of many ('tessivar-cli batch-period --help');\n"
    "'fit' fits a Fourier series at a known period ('tessivar-cli fit --help');\n"
    "'prewhiten' finds the frequencies of a multi-periodic star one after another\n"
    "('tessivar-cli prewhiten --help'); 'oc' times maxima or minima against an\n"
    "ephemeris ('tessivar-cli oc --help').\n"
    "On an error nothing is printed on stdout, the reason goes to stderr and the exit\n"
    "status is 1; bad usage exits with 2.\n";

// A capacity error names the option that lifts the capacities.
RunError named_way_out(const RunError& error, Limits limits) {
  // Under Limits::none the option has already been given, so naming it would help nobody; errors
  // of other kinds are not about capacities. Both come back unchanged.
  if (error.number() != ErrorNumber::capacity || limits != Limits::classic) return error;
  return RunError(error.number(),
                  std::string(error.what()) + " (--no-limits lifts the capacities)");
}

}  // namespace

int run_command(std::span<const std::string_view> args) {
  OptionTable table;
  add_run_options(table);
  add_band_file_options(table);
  add_one_series_options(table);
  table.add_flag("--help");
  table.add_flag("--version");

  RunSettings settings;
  std::string out_dir;
  OneFileScan scan;
  try {
    // scan_one_file gets two callbacks: the first stores an option in the settings, the second
    // answers --help and --version at once.
    scan = scan_one_file(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          // The || stops at the first taker, so take_run_option sees only the names
          // take_band_file_option declined. False from both means that no one took the option.
          return take_band_file_option(settings.series.all_bands, out_dir, name, value) ||
                 take_run_option(settings, name, value);
        },
        [](std::string_view name) {
          // Whatever name is not --help gets the version line, so a further flag answered here
          // needs a case of its own.
          return write_output(
              program, name == "--help" ? std::string(usage)
                                        : std::string(program) + " " + std::string(version) + "\n");
        });
    // This return comes before the checks so that --help alone, with no FILE, is answered rather
    // than refused.
    if (scan.answered) return scan.status;
    take_series_files(scan, settings.series);
    // Combinations are judged only after the whole scan, since options may come in any order: with
    // "-o DIR --all-bands" the folder is known before the option it depends on.
    check_series_settings(settings.series);
    check_bin_options(settings.binning, settings.series, true);
    check_band_file_options(settings.series.all_bands, out_dir);
  } catch (const UsageError& error) {
    return usage_error(program, error.what());
  }

  warn_option_like_range(program, settings.range);
  if (settings.series.period_text) {
    note_fits_table(program, scan.file, settings.series.fold.series);
    try {
      // Done once, ahead of the runs, so --all-bands does not repeat it for each band. It needs
      // its own try because the one above catches only UsageError.
      save_trend(scan.file, settings.series);
    } catch (const RunError& error) {
      return run_error(program, error);
    }
    note_flux(program, settings.series.fold.series);
  }
  // An empty fold means FILE already holds phases. A failed run is handed back in output.error
  // instead of being reported here, because the two callers treat it differently; the warnings are
  // given either way.
  const auto run = [&](const std::optional<FoldSettings>& fold) {
    RunOutput output = run_output(output_settings(settings), scan.file, fold);
    if (fold) {
      // The last argument is true when a flux column was named in the settings or when the series
      // that was read came from flux; output.series may be empty, hence the test before it is
      // used.
      warn_skipped_rows(
          program, output.skipped_count, output.first_skipped_line,
          fold->series.flux_column.has_value() || (output.series && output.series->from_flux));
      warn_flagged_rows(program, output.flagged);
      if (output.series) {
        warn_epoch_offset(program, fold->epoch, output.series->first_time,
                          output.series->last_time);
      }
    }
    return output;
  };
  if (!settings.series.all_bands) {
    const RunOutput output = run(fold_settings(settings));
    // Returning before write_output keeps stdout empty on an error, as the usage text promises.
    if (output.error) return run_error(program, named_way_out(*output.error, settings.limits));
    // The output stays as it is; a word that it is empty for a reason.
    if (output.none_binned && !settings.series.period_text) {
      // Unfolded times typically end up here: a time such as 2450000.5 lies far beyond a range end
      // of 1.0, so nothing is binned. It is only a warning, and the exit status still comes from
      // write_output.
      report(program, "warning: no observation lies within the phase range 0 to " +
                          shortest_number(output.range_end) +
                          "; is this a time series? see --period");
    }
    return write_output(program, output.text);
  }

  return write_each_band(
      scan.file, settings.series.fold, out_dir,
      [&](const FoldSettings& fold, const std::string& band) {
        RunOutput output = run(fold);
        // The callback's return value is a BandFile, so a failure has to leave as an exception;
        // run_command does not catch it, and it reaches write_each_band first.
        if (output.error) throw named_way_out(*output.error, settings.limits);
        // The file name is built from the object's name, the band and the format, so the bands of
        // one FILE get separate files: NAME-BAND.txt, or .csv or .json with --format.
        return BandFile(
            in_folder(out_dir, output_file_name(object_name(scan.file), band, settings.format)),
            std::move(output.text));
      });
}

}  // namespace tessivar::cli
