// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/output/whole_file.h"
#include "analysis/period/series_period.h"

namespace tessivar::cli {

// The name every message of the command line starts with.
inline constexpr std::string_view program = "tessivar-cli";

// Each subcommand takes the arguments after its name (after the program name
// for the run) and returns the exit status: 0 done, 1 a run-time error, 2 bad usage.
int run_command(std::span<const std::string_view> args);
int fold_command(std::span<const std::string_view> args);
int period_command(std::span<const std::string_view> args);
int batch_command(std::span<const std::string_view> args);
int fit_command(std::span<const std::string_view> args);
int prewhiten_command(std::span<const std::string_view> args);
int oc_command(std::span<const std::string_view> args);
int batch_period_command(std::span<const std::string_view> args);

// The period search's own valued options, shared by period and batch-period:
// --method, --grid, --min-period, --max-period, --oversample, --mag-err. Returns
// false for any other option; bad values are a UsageError.
extern const std::vector<const char*> search_valued_options;
bool take_search_option(SeriesPeriodOptions& options, std::string_view name,
                        const std::optional<std::string>& value);
// The time-series options' help without the lines of the options named, each
// as its line starts ("  --period").
std::string series_help_without(std::initializer_list<std::string_view> left_out);
// The time-series reading options' help, without folding's --period and --epoch.
std::string series_reading_help();

// What a file that could not be written says: "cannot write NAME: REASON",
// naming the output even where its temporary file was what could not be made.
std::string file_fault_text(const std::string& name, const FileFault& fault);

// Makes the output folder dir, and the folders above it, when missing (as
// every -o does); nothing or "cannot make the output folder DIR: REASON".
std::optional<std::string> make_output_folder(const std::string& dir);

// Writes text to the file name all or nothing (write_whole_file), so no one
// sees a partial file; the reason on failure.
std::optional<std::string> write_band_file(const std::string& name, const std::string& text);

// The options of a run of each band into its own file: --all-bands and -o DIR.
void add_band_file_options(OptionTable& table);
// Takes them into all_bands and out_dir; false for any other option.
bool take_band_file_option(bool& all_bands, std::string& out_dir, std::string_view name,
                           const std::optional<std::string>& value);
// After the scan: -o without --all-bands is a UsageError.
void check_band_file_options(bool all_bands, const std::string& out_dir);

// The file of one band: its name and text.
using BandFile = std::pair<std::string, std::string>;
// --all-bands: every band of file run through band_file with fold keeping
// that band (and, without an epoch, the file's first observation as every
// band's), each checked before the first file is written; then the folder
// out_dir made when missing, each written as write_band_file does and the
// names written printed. The exit status.
int write_each_band(
    const std::string& file, const FoldSettings& fold, const std::string& out_dir,
    const std::function<BandFile(const FoldSettings&, const std::string&)>& band_file);

// The value of option name: a finite number above 0, else a UsageError saying
// that name takes what.
double positive_value(std::string_view name, const std::string& text, const char* what);

// The value of --threads (or --jobs): a whole number from 1 to 1024, else a UsageError.
unsigned threads_value(std::string_view name, const std::string& text);
// The help line of --threads for a command whose work is split over threads.
inline constexpr const char* threads_help =
    "  --threads N       threads to use at most (default: the CPUs this process may\n"
    "                    use, fewer for small work); the results are the same\n";

// name in the folder dir; name alone when dir is empty.
inline std::string in_folder(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

}  // namespace tessivar::cli
