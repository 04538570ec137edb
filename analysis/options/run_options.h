// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/options/arguments.h"
#include "analysis/output/run_output.h"
#include "analysis/series/folded_series.h"
#include "analysis/series/phase_bins.h"

namespace tessivar::cli {

// How a time series is read and folded, shared by the run and the fold command.
struct SeriesSettings {
  FoldSettings fold;
  std::optional<double> ra, dec;  // degrees, for --to-bjd
  bool to_bjd = false;
  bool all_bands = false;                  // fold and run: each band on its own, to files
  bool stitch = false;                     // --stitch: the FILEs are one series
  std::optional<std::string> trend_file;   // --save-trend: where the trend goes
  std::optional<std::string> period_text;  // set: the input is a time series
  std::string first_series_option;         // the first one given, for messages
};

// The bins of a time-series run or a plot: --bin-width, --bins, --weighted.
struct BinOptions {
  BinSettings bins;
  std::string first_option;  // the first one given, for messages; empty: none
  bool width_given = false;
  bool count_given = false;
};

// The options of a compute run, shared by every command that runs one.
struct RunSettings {
  std::string range = "1.0";  // read as the window's range box reads it
  bool echo = false;          // the observations read instead of the bins
  OutputFormat format = OutputFormat::listing;
  Limits limits = Limits::classic;  // --no-limits: none
  SeriesSettings series;
  BinOptions binning;
};

// What a run over one file prints, and how it folds the file when it is a time series.
OutputSettings output_settings(const RunSettings& settings);
std::optional<FoldSettings> fold_settings(const RunSettings& settings);

void add_run_options(OptionTable& table);
void add_series_options(OptionTable& table);
void add_bin_options(OptionTable& table);
// --stitch and --save-trend, for the commands that read one series from FILE.
void add_one_series_options(OptionTable& table);

// Each takes one option scan_arguments() met if it is one of its own: true
// when it was. A value the option cannot take is a UsageError.
bool take_run_option(RunSettings& settings, std::string_view name,
                     const std::optional<std::string>& value);
bool take_series_option(SeriesSettings& settings, std::string_view name,
                        const std::optional<std::string>& value);
bool take_bin_option(BinOptions& options, std::string_view name,
                     const std::optional<std::string>& value);

// After the scan: time-series options other than --period need --period.
void check_series_settings(SeriesSettings& settings);

// After the scan: one FILE, or with --stitch two or more, the first the
// scan's file and the others joined after it.
void take_series_files(OneFileScan& scan, SeriesSettings& settings);
void take_series_files(std::vector<std::string>& files, SeriesSettings& settings);

// After the scan: --to-bjd takes --ra and --dec, which serve nothing else.
void finish_sky_position(SeriesSettings& settings);

// The notes on stderr a read of the time series calls for: magnitudes made
// from fluxes, and an epoch one offset away from the times.
void note_flux(std::string_view program, const TimeSeriesOptions& options);
// What a FITS table's header chose (extension, columns, time system) and the
// rows it drops; nothing for any other file.
void note_fits_table(std::string_view program, const std::string& file,
                     const TimeSeriesOptions& options);
// What --stitch joined, on stderr; nothing without it.
void note_stitch(std::string_view program, const std::string& file,
                 const TimeSeriesOptions& options);
// With --save-trend: the detrending's trend of FILE's series written as CSV,
// time,trend (and band, where the rows have one), all or nothing.
void save_trend(const std::string& file, const SeriesSettings& settings);

void warn_epoch_offset(std::string_view program, const std::optional<double>& epoch, double first,
                       double last);

// After the scan: --bin-width and --bins not both; with needs_period (the
// run), only over a time series.
void check_bin_options(const BinOptions& options, const SeriesSettings& series, bool needs_period);

// The help lines of the time-series options.
extern const char* const series_options_help;
extern const char* const bin_options_help;
extern const char* const stitch_option_help;

// Reports a run-time error as every command does; returns 1.
int run_error(std::string_view program, const RunError& error);

// "--range --echo FILE" takes "--echo" as the range, as documented; a slip
// like that should not pass unnoticed: a warning on stderr.
void warn_option_like_range(std::string_view program, const std::string& range);

// The warning about skipped rows, if any, on stderr.
// The warning of rows left out for their quality flags, if any were.
void warn_flagged_rows(std::string_view program, const FlaggedRows& flagged);

void warn_skipped_rows(std::string_view program, long skipped_count, long first_skipped_line,
                       bool flux = false);

}  // namespace tessivar::cli
