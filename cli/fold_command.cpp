// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-cli fold: a time series folded into a phased data file on stdout.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/batch/batch.h"
#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/output/result_format.h"
#include "analysis/run_error.h"
#include "analysis/series/folded_series.h"
#include "analysis/text/name_text.h"
#include "cli/commands.h"

namespace tessivar::cli {
namespace {

// Turns one time series into phase and magnitude text at a given period, either for the whole file
// on stdout or for each band into a file of its own. fold_command scans and checks the arguments,
// then folds once or hands write_each_band a callback that folds one band. Both ways go through
// fold_and_tell, so the warnings on stderr are the same. The text is complete before any of it is
// written, so a failed fold leaves stdout empty. The band file helpers here are shared with other
// commands through commands.h.
const std::string usage =
    std::string(
        "usage: tessivar-cli fold --period P [time-series options] FILE\n"
        "Folds the time series in FILE and prints it as a phased data file: one\n"
        "observation a line, phase, a space, magnitude, each as the shortest text that\n"
        "reads back as the same number. Binning that file gives the same listing as\n"
        "binning FILE with the same options.\n"
        "\n") +
    series_options_help + stitch_option_help +
    "  --all-bands       fold each band on its own into NAME-BAND-phased.dat (NAME:\n"
    "                    FILE without folder and extension), and print the names\n"
    "                    written; without --epoch every band's phase 0 is the\n"
    "                    file's first observation\n"
    "  -o DIR            with --all-bands: the folder for them, made when missing\n"
    "                    (default: the current folder)\n"
    "  --help            show this help and exit\n"
    "\n"
    "A row whose magnitude is not a number (\"<14.2\", empty, NA) is skipped, with one\n"
    "warning on stderr. On an error nothing is printed on stdout, the reason goes to\n"
    "stderr and the exit status is 1; bad usage exits with 2.\n";

// The warnings need the counts and the first and last time of the finished fold, so they follow
// it; a RunError from the fold passes to the caller before any is said. With --all-bands this runs
// once a band, so a warning can come more than once.
FoldedSeries fold_and_tell(const std::string& file, const FoldSettings& fold) {
  FoldedSeries series = fold_time_series(file, fold);
  warn_skipped_rows(program, series.skipped_count, series.first_skipped_line, series.from_flux);
  warn_flagged_rows(program, series.provenance.flagged);
  warn_epoch_offset(program, fold.epoch, series.first_time, series.last_time);
  return series;
}

}  // namespace

// The temporary file is the program's business; the user chose the name.
std::string file_fault_text(const std::string& name, const FileFault& fault) {
  return "cannot write " + quoted_name(name) + ": " + fault.reason();
}

std::optional<std::string> make_output_folder(const std::string& dir) {
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  // A folder that exists already is no error to create_directories, so a second run into the same
  // folder goes on. The folder is still asked for by itself, which covers a path that gave no
  // error code.
  if (!made && std::filesystem::is_directory(dir)) return std::nullopt;
  return "cannot make the output folder " + quoted_name(dir) + ": " +
         (made ? made.message() : std::string("not a folder"));
}

// A band's name comes from the data, as a batch output's does: a link left at
// the name is replaced, never followed elsewhere.
std::optional<std::string> write_band_file(const std::string& name, const std::string& text) {
  if (const auto fault = write_whole_file(name, text, {.follow_links = false}))
    return file_fault_text(name, *fault);
  return std::nullopt;
}

// take_band_file_option reads the value of -o without a test, so -o has to be entered here as an
// option with a value.
void add_band_file_options(OptionTable& table) {
  table.add_flag("--all-bands");
  table.add_valued("-o");
}

bool take_band_file_option(bool& all_bands, std::string& out_dir, std::string_view name,
                           const std::optional<std::string>& value) {
  if (name == "--all-bands")
    all_bands = true;
  else if (name == "-o")
    out_dir = *value;
  else
    return false;
  return true;
}

// Only the end of the scan can tell, since -o may stand before --all-bands. An empty folder name
// counts as no -o.
void check_band_file_options(bool all_bands, const std::string& out_dir) {
  if (!out_dir.empty() && !all_bands) throw UsageError("-o serves --all-bands");
}

// Works in two passes: every band is folded and kept in memory, then the files are written. A band
// that cannot be folded therefore stops the command with no file written, at the cost of holding
// all the texts at once.
int write_each_band(
    const std::string& file, const FoldSettings& fold, const std::string& out_dir,
    const std::function<BandFile(const FoldSettings&, const std::string&)>& band_file) {
  std::vector<BandFile> files;
  try {
    const auto bands = count_bands(file, fold.series);
    if (bands.empty()) {
      throw RunError(ErrorNumber::field,
                     "--all-bands needs a band column, and no column is named band, filter or "
                     "passband: choose the band column");
    }
    // One epoch for every band, the file's first observation unless given,
    // so that the bands' phases agree.
    const std::optional<double> epoch =
        fold.epoch ? fold.epoch : first_observation_time(file, fold.series);
    for (const auto& [band, rows] : bands) {
      // A fresh copy for each band keeps the caller's settings as they were; band and epoch are
      // all that differ from one band to the next.
      FoldSettings one = fold;
      one.series.band = band;
      // With period 1, no --epoch and first observations at 10.0 in V and 10.2 in B, B starts at
      // phase 0.2 rather than at a phase 0 of its own.
      one.epoch = epoch;
      files.push_back(band_file(one, band));
    }
  } catch (const RunError& error) {
    return run_error(program, error);
  }
  if (!out_dir.empty()) {
    if (const auto failure = make_output_folder(out_dir)) {
      report(program, "error 1: " + *failure);
      return 1;
    }
  }
  // The names are gathered and printed after the last write. If the third of three files fails,
  // the first two stay on disk, stdout stays empty and the status is 1.
  std::string written;
  for (const auto& [name, text] : files) {
    if (const auto failure = write_band_file(name, text)) {
      report(program, "error 1: " + *failure);
      return 1;
    }
    written += name + "\n";
  }
  return write_output(program, written);
}

int fold_command(std::span<const std::string_view> args) {
  OptionTable table;
  add_series_options(table);
  add_band_file_options(table);
  add_one_series_options(table);
  table.add_flag("--help");

  SeriesSettings settings;
  std::string out_dir;
  OneFileScan scan;
  try {
    scan = scan_one_file(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          // The band file options are tried first; the false they give for any other name passes
          // it on to the series options.
          return take_band_file_option(settings.all_bands, out_dir, name, value) ||
                 take_series_option(settings, name, value);
        },
        [](std::string_view) { return write_output(program, usage); });
    // Help is answered before the checks below, so "fold --help" does not complain of a missing
    // --period.
    if (scan.answered) return scan.status;
    if (!settings.period_text) throw UsageError("fold needs --period");
    take_series_files(scan, settings);
    finish_sky_position(settings);
    check_band_file_options(settings.all_bands, out_dir);
  } catch (const UsageError& error) {
    return usage_error(program, error.what());
  }
  note_fits_table(program, scan.file, settings.fold.series);
  try {
    // Done ahead of the fold, so a trend that cannot be saved ends the command before any phased
    // data is printed.
    save_trend(scan.file, settings);
  } catch (const RunError& error) {
    return run_error(program, error);
  }
  note_flux(program, settings.fold.series);

  if (!settings.all_bands) {
    FoldedSeries series;
    try {
      series = fold_and_tell(scan.file, settings.fold);
    } catch (const RunError& error) {
      return run_error(program, error);
    }
    return write_output(program, phased_file_text(series.phase, series.mag));
  }

  // The fold settings passed in hold the band already; the band argument serves the file name
  // alone. A RunError thrown in here is caught by write_each_band, in its first pass.
  return write_each_band(
      scan.file, settings.fold, out_dir, [&](const FoldSettings& fold, const std::string& band) {
        const FoldedSeries series = fold_and_tell(scan.file, fold);
        return BandFile(in_folder(out_dir, phased_file_name(object_name(scan.file), band)),
                        phased_file_text(series.phase, series.mag));
      });
}

}  // namespace tessivar::cli
