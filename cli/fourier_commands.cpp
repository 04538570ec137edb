// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-cli fit, prewhiten and oc: what follows once a period is known.
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "analysis/batch/periods_table.h"
#include "analysis/data_line.h"
#include "analysis/fourier/clipping.h"
#include "analysis/fourier/fourier_fit.h"
#include "analysis/fourier/fourier_output.h"
#include "analysis/fourier/oc.h"
#include "analysis/fourier/prewhitening.h"
#include "analysis/fourier/series_observations.h"
#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/options/settings.h"
#include "analysis/output/whole_file.h"
#include "analysis/period/series_period.h"
#include "analysis/run_error.h"
#include "analysis/series/time_series.h"
#include "analysis/text/name_text.h"
#include "analysis/text/number_text.h"
#include "cli/commands.h"
#include "cli/progress.h"

namespace tessivar::cli {
namespace {

// Fits a Fourier series, extracts frequencies or times extrema in a time series, and prints the
// result as CSV or JSON. The three commands share the options in Common and read their data
// through read_observations; prewhiten and oc scan their arguments through scan, while fit does
// its own scan because it takes several files. Each command checks its usage first, then reads and
// computes inside a try, and writes to stdout only once that has succeeded. A residuals file is
// written before stdout, so its failure also leaves stdout empty. Fits over several files go
// through fit_table, where one failing file does not stop the rest.
const char* const common_help =
    "  --format F        csv (default) or json\n"
    "  --mag-err COL     the magnitude error column (default: the first named\n"
    "                    magerr, mag_err, err or uncertainty); with errors on every\n"
    "                    row, each observation weighs 1/error^2\n";

// Stands last in all three usages, so --help closes the list of options.
const char* const closing_help =
    "  --help            show this help and exit\n"
    "\n"
    "A row whose magnitude is not a number (\"<14.2\", empty, NA) is skipped, with one\n"
    "warning on stderr. On an error nothing is printed on stdout (and no residuals\n"
    "file is written), the reason goes to stderr and the exit status is 1; bad usage\n"
    "exits with 2.\n";

std::size_t whole_value(std::string_view name, const std::string& text, std::size_t least) {
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars takes no leading space or plus sign and, for an unsigned type, no minus. The test
  // of end refuses text left over, as in "3.5" or "5x", and ec covers an empty value and one too
  // large for size_t. With least 1, "0" is refused too.
  if (ec != std::errc() || end != text.data() + text.size() || n < least)
    throw UsageError(std::string(name) + " takes a whole number of at least " +
                     std::to_string(least) + ", not '" + text + "'");
  return n;
}

// What every one of the three commands shares.
struct Common {
  SeriesSettings series;
  // Empty means the user named no column; read_observations passes on whether it was named as well
  // as the name.
  std::optional<std::string> mag_err;
  bool json = false;
  // Stays empty in a command that calls take_common with residuals false.
  std::optional<std::string> residuals;
};

// With residuals false, --residuals is treated like any name unknown here and goes to the series
// options. The result is false when those do not know the name either.
bool take_common(Common& c, std::string_view name, const std::optional<std::string>& value,
                 bool residuals) {
  if (name == "--format") {
    c.json = json_format_setting(name, *value);
  } else if (name == "--mag-err") {
    c.mag_err = *value;
  } else if (residuals && name == "--residuals") {
    c.residuals = *value;
  } else {
    return take_series_option(c.series, name, value);
  }
  return true;
}

// The residuals flag must be the same here and in take_common, or the table would accept an option
// that is not taken, or the other way round.
void add_common(OptionTable& table, bool residuals) {
  add_series_options(table);
  add_one_series_options(table);
  table.add_valued("--format");
  table.add_valued("--mag-err");
  if (residuals) table.add_valued("--residuals");
  table.add_flag("--help");
}

// Clipping and offsets take the model at period, where there is one.
SeriesObservations read_observations(const std::string& file, const Common& c,
                                     std::optional<double> period = {},
                                     std::optional<double> epoch = {}, std::size_t nterms = 0) {
  // The reading options are copied, so the model set for one file does not stay in the shared
  // settings when fit_table reads the next.
  TimeSeriesOptions options = c.series.fold.series;
  options.mag_err_column = c.mag_err;
  // prewhiten passes no period, as it has none before its search, so the model fields stay empty
  // there. They are filled in before use_series_cleaner is given the options.
  options.model_period = period;
  options.model_epoch = epoch;
  use_series_cleaner(options, nterms);
  note_stitch(program, file, options);
  // This can throw a RunError as the read can, so callers keep the whole call inside their try.
  save_trend(file, c.series);
  return read_series_observations(file, options, c.mag_err.has_value());
}

// The residuals, all or nothing; a path that is not a regular file
// (/dev/stdout, a FIFO) is written in place.
void write_residuals(const std::string& path, const std::string& text) {
  // Turning the fault into a RunError sends it the same way as a failed read: the caller reports
  // it and prints no result.
  if (const auto fault = write_whole_file(path, text, {.special = SpecialFile::write_in}))
    throw RunError(ErrorNumber::file, "cannot write " + quoted_name(path) + ": " + fault->reason());
}

// The residuals written over the FILE read would lose the observations.
void refuse_output_over_input(const std::optional<std::string>& output, const std::string& input) {
  struct stat out_info, in_info;
  // Device and inode are compared, not the names, so "data.csv" and "./data.csv", or a link to the
  // file, count as the same. When either stat fails, as for an output that does not exist yet,
  // nothing is refused. The two structs are read only after both calls have filled them.
  if (output && ::stat(output->c_str(), &out_info) == 0 && ::stat(input.c_str(), &in_info) == 0 &&
      out_info.st_dev == in_info.st_dev && out_info.st_ino == in_info.st_ino)
    throw RunError(ErrorNumber::file, "cannot write " + quoted_name(*output) +
                                          ": it is the FILE read; name another file for the "
                                          "residuals");
}

// Returns the exit status when the command is finished, after help or bad usage, and -1 when it
// should go on with out and series filled. series must be the same settings that take changes,
// since take_series_files works on them after the scan.
int scan(std::span<const std::string_view> args, const OptionTable& table,
         const std::function<bool(std::string_view, const std::optional<std::string>&)>& take,
         const std::string& usage, OneFileScan& out, SeriesSettings& series) {
  try {
    out = scan_one_file(args, table, take,
                        [&](std::string_view) { return write_output(program, usage); });
    if (out.answered) return out.status;
    // Waits for the end of the scan, because options that bear on the files may come after the
    // FILE. A UsageError from here is reported like one from take.
    take_series_files(out, series);
  } catch (const UsageError& error) {
    return usage_error(program, error.what());
  }
  // No exit status is negative, so callers test for status >= 0 to know they must return.
  return -1;
}

// common_help is made a std::string because two character pointers cannot be added. The empty list
// given to series_help_without keeps --period and --epoch in the text, as fit uses both.
std::string fit_usage() {
  return "usage: tessivar-cli fit --period P [options] [time-series options] FILE\n"
         "       tessivar-cli fit (--period P | --periods TABLE) [options] FILE...\n"
         "Fits a truncated Fourier series at period P to the time series in FILE,\n"
         "m(t) = A0 + sum_k A_k sin(2 pi k (t - E) / P + phi_k), k = 1..K (the sine\n"
         "form of Simon & Lee 1981, E the --epoch), by least squares, and prints it as\n"
         "CSV: quantity,value,error. The quantities: period, epoch, nterms,\n"
         "observations, mean, the amplitudes A1.. (magnitudes) and phases phi1..\n"
         "(radians, 0 to 2 pi), R21 = A2/A1, R31 = A3/A1, phi21 = phi2 - 2 phi1 and\n"
         "phi31 = phi3 - 3 phi1 (reduced to 0..2 pi), peak_to_peak, epoch_max and\n"
         "epoch_min (times of maximum and minimum light nearest the observations' mean\n"
         "time; maximum light is the least magnitude) and rms (of the residuals).\n"
         "Errors are those of Montgomery & O'Donoghue (1999): sigma(A) = sqrt(2/N)\n"
         "sigma, sigma(phi) = sigma(A)/A, sigma the residuals' weighted rms.\n"
         "\n"
         "  --nterms K        K harmonics (default: the K from 1 to 10 that minimises\n"
         "                    the Bayesian information criterion N ln(chi2/N) +\n"
         "                    (2K+1) ln N, with at least two observations per coefficient)\n"
         "  --refine          fit the period too (Levenberg-Marquardt); its error is the\n"
         "                    fit's covariance scaled by chi2/(N - 2K - 2)\n"
         "  --residuals FILE  also write FILE: the observations less the model, as CSV\n"
         "                    with the time, magnitude and error columns' names\n"
         "  --periods TABLE   a period for each FILE from TABLE, a CSV with the columns\n"
         "                    object and period, optionally epoch and band (object is\n"
         "                    the FILE's name without folders and extension)\n"
         "\n"
         "With several FILEs or --periods, one table for all, a row per star:\n"
         "file,band,period,period_error,nterms,observations,mean,A1,A1_error,phi1,\n"
         "phi1_error,R21,R21_error,R31,R31_error,phi21,phi21_error,phi31,phi31_error,\n"
         "peak_to_peak,epoch_max,epoch_min,rms (with --format json, an array of the\n"
         "single-file documents). A FILE that fails is said on stderr and left out;\n"
         "the others are printed, and the exit status is 1.\n"
         "\n" +
         std::string(common_help) + series_help_without({}) + stitch_option_help + closing_help;
}

}  // namespace

namespace {

// One star of a fit over several files: a file, with a periods table's row.
struct FitRun {
  std::string file;
  // The 0 is only a start value; fit_command sets the period in every run it makes.
  double period = 0;
  std::optional<double> epoch;
  // Empty leaves the band of the command line in force, if there is one.
  std::optional<std::string> band;
};

// The survey table: one row per run, a run that fails said on stderr and left
// out, the others printed all the same. Exit status 1 when any failed; a
// file without a row in the periods table is skipped, as batch skips it.
int fit_table(const std::vector<FitRun>& runs, const Common& common,
              const FourierFitOptions& shared, bool json) {
  // The whole table is built in memory and written once at the end, so warnings and errors on
  // stderr come before any of it.
  std::string out = json ? "[\n" : fit_table_header();
  bool failed = false, first = true;
  for (const FitRun& run : runs) {
    // A copy for each run, so the band of one row does not carry over to the next.
    Common c = common;
    if (run.band) c.series.fold.series.band = run.band;
    // nterms and refine are the same for all runs; period and epoch belong to the run.
    FourierFitOptions options = shared;
    options.period = run.period;
    options.epoch = run.epoch;
    // The try is inside the loop so that a failure costs this run only. Reading and fitting come
    // before the output is added to, so a run that fails in either leaves no half row.
    try {
      const SeriesObservations obs =
          read_observations(run.file, c, run.period, run.epoch, options.nterms);
      const FourierFit fit = fit_fourier(obs.time, obs.mag, obs.mag_err, options);
      const std::string band = c.series.fold.series.band.value_or("");
      if (json) {
        // The comma goes before each document but the first one printed, not the first one tried.
        // If the first run fails and the next two succeed, the array still has one comma and none
        // at its start.
        if (!first) out += ",\n";
        out += with_cleaning_json(fit_json(fit, run.file), obs.provenance);
        // Without this the comma or the closing bracket would stand a line further down.
        out.pop_back();  // the document's own line end
      } else {
        out += fit_table_row(fit, run.file, band);
      }
      first = false;
      const std::string warning = skipped_rows_warning(obs.skipped_count, obs.first_skipped_line);
      // With several files a warning must say which one it is about, so the text is built here
      // with the name in front; warn_skipped_rows is not given a name.
      if (!warning.empty()) report(program, quoted_name(run.file) + ": warning: " + warning);
      const std::string flagged = flagged_rows_warning(obs.flagged, "--keep-flagged");
      if (!flagged.empty()) report(program, quoted_name(run.file) + ": warning: " + flagged);
    } catch (const RunError& error) {
      report(program, quoted_name(run.file) + ": error " +
                          std::to_string(static_cast<int>(error.number())) + ": " + error.what());
      // Only remembered here; the exit status is settled after the table is written.
      failed = true;
    }
  }
  // When no run succeeded this gives an opening and a closing bracket with nothing between them,
  // still a valid JSON array.
  if (json) out += "\n]\n";
  const int written = write_output(program, out);
  // A failed write decides the status first; otherwise any failed run makes it 1, even though the
  // other rows were printed.
  return written != 0 ? written : (failed ? 1 : 0);
}

}  // namespace

int fit_command(std::span<const std::string_view> args) {
  OptionTable table;
  add_common(table, true);
  table.add_valued("--nterms");
  table.add_valued("--periods");
  table.add_flag("--refine");
  Common common;
  FourierFitOptions options;
  std::optional<std::string> periods;
  std::vector<std::string> files;
  bool answered = false;
  int status = 0;
  try {
    // Operands are collected in a list, because fit may be given many files where scan expects
    // one.
    scan_arguments(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          // Returning false ends the scan at --help, so what follows it is not looked at. The
          // status is kept outside the callback, whose own result only says whether to go on.
          if (name == "--help") {
            status = write_output(program, fit_usage());
            answered = true;
            return false;
          }
          if (name == "--nterms")
            options.nterms = whole_value(name, *value, 1);
          else if (name == "--refine")
            options.refine = true;
          else if (name == "--periods")
            periods = *value;
          else
            take_common(common, name, value, true);
          return true;
        },
        [&](std::string_view operand) { files.emplace_back(operand); });
    // Must come before the checks, or "fit --help" would fail for want of a FILE.
    if (answered) return status;
    if (files.empty()) throw UsageError("no FILE given");
    // Refused before the files are joined, since a table gives each file its own period and a
    // joined series is no longer one file.
    if (common.series.stitch && periods)
      throw UsageError("--periods fits each FILE on its own; --stitch joins them into one");
    // Done before the checks below that count the files.
    if (common.series.stitch) take_series_files(files, common.series);
    if (periods && common.series.period_text)
      throw UsageError("--period and --periods exclude each other");
    // With the check before it, this leaves exactly one source of periods: --period or the table.
    if (!periods && !common.series.period_text) throw UsageError("fit needs --period");
    // One path can hold the residuals of one fit only. --periods is refused even with a single
    // FILE, because the table may have several rows for it.
    if (common.residuals && (files.size() > 1 || periods))
      throw UsageError("--residuals writes the residuals of one FILE");
  } catch (const UsageError& error) {
    return usage_error(program, error.what());
  }

  // A single FILE with --periods also gives the table form, so the output's layout does not depend
  // on how many files a survey has.
  if (files.size() > 1 || periods) {
    std::vector<FitRun> runs;
    if (periods) {
      std::vector<PeriodEntry> entries;
      try {
        // A periods table that cannot be read ends the command, unlike a FILE that fails, since no
        // run has a period without it.
        entries = read_periods_table(*periods);
      } catch (const RunError& error) {
        return run_error(program, error);
      }
      for (const std::string& file : files) {
        // "data/star1.csv" gives star1. Only the last extension goes, so "star1.v.csv" gives
        // star1.v and must be listed so in the table.
        const std::string stem = std::filesystem::path(file).stem().string();
        bool any = false;
        // The loop does not stop at the first match: an object with a row for V and one for B
        // gives two runs of the same file, in the table's order.
        for (const PeriodEntry& e : entries) {
          if (e.object != stem) continue;
          any = true;
          // What the row says comes before the command line: --epoch and the band option fill in
          // only where the row has no epoch or an empty band.
          runs.push_back({file, e.period, e.epoch ? e.epoch : common.series.fold.epoch,
                          e.band.empty() ? common.series.fold.series.band
                                         : std::optional<std::string>(e.band)});
        }
        if (!any) {
          // Said on stderr but not counted as a failure, so the status can still be 0.
          report(program, quoted_name(file) + ": skipped: no row for the object " +
                              quoted_name(stem) + " in the periods table");
        }
      }
    } else {
      // No band is set in the run, so fit_table keeps the one already in common.
      for (const std::string& file : files)
        runs.push_back({file, common.series.fold.period, common.series.fold.epoch, std::nullopt});
    }
    return fit_table(runs, common, options, common.json);
  }

  options.period = common.series.fold.period;
  options.epoch = common.series.fold.epoch;
  const std::string& file = files.front();
  FourierFit fit;
  SeriesObservations obs;
  try {
    // Comes first, while the input is still untouched; after the residuals were written the check
    // would be too late.
    refuse_output_over_input(common.residuals, file);
    obs = read_observations(file, common, options.period, options.epoch, options.nterms);
    fit = fit_fourier(obs.time, obs.mag, obs.mag_err, options);
    // The residuals are written inside the try and before the result is printed, so a path that
    // cannot be written gives an error and an empty stdout.
    if (common.residuals)
      write_residuals(*common.residuals,
                      residuals_csv(obs.names, obs.time, fourier_residuals(fit, obs.time, obs.mag),
                                    obs.mag_err));
  } catch (const RunError& error) {
    return run_error(program, error);
  }
  warn_skipped_rows(program, obs.skipped_count, obs.first_skipped_line);
  warn_flagged_rows(program, obs.flagged);
  // What was done in cleaning is added in either format, as JSON members or as further CSV rows
  // after the fit's own.
  return write_output(program, common.json ? with_cleaning_json(fit_json(fit, file), obs.provenance)
                                           : fit_csv(fit) + cleaning_csv_rows(obs.provenance));
}

namespace {

// --period and --epoch are taken out of the series help, because the command refuses both.
std::string prewhiten_usage() {
  return "usage: tessivar-cli prewhiten [options] [time-series options] FILE\n"
         "Finds the frequencies of a multi-periodic time series one after another: the\n"
         "highest peak of the residuals' amplitude spectrum, then every frequency found\n"
         "so far fitted together with it (frequencies, amplitudes and phases, by\n"
         "Levenberg-Marquardt) and the fit subtracted, until the next peak's amplitude\n"
         "signal-to-noise falls below S (Breger et al. 1993). The noise is the mean\n"
         "amplitude of the residuals' spectrum after that fit, within half the noise\n"
         "window of the peak. Prints CSV, one row per frequency in the order found:\n"
         "frequency,frequency_error,period,amplitude,amplitude_error,phase,phase_error,\n"
         "snr,combination (cycles per day, days, magnitudes, radians; the model is\n"
         "mean + sum A sin(2 pi f (t - t0) + phi), t0 the observations' mean time).\n"
         "A frequency within 1/T (T the time span) of 2 fi, fi + fj or fj - fi of\n"
         "frequencies found before it is named so in the combination column. Errors are\n"
         "those of Montgomery & O'Donoghue (1999).\n"
         "\n"
         "  --max-frequencies N  at most N frequencies (default 20)\n"
         "  --snr S           the S/N a frequency needs (default 4)\n"
         "  --noise-window W  cycles per day around each peak for its noise (default 2)\n"
         "  --min-period P    shortest period searched, days (default 0.05)\n"
         "  --max-period P    longest period searched, days (default: half the time\n"
         "                    span)\n"
         "  --oversample K    spectrum step 1 / (K * the time span) (default 10)\n"
         "  --residuals FILE  also write FILE: the observations less the final model\n" +
         std::string(threads_help) + common_help +
         series_help_without({"  --period", "  --epoch"}) + stitch_option_help + closing_help;
}

}  // namespace

int prewhiten_command(std::span<const std::string_view> args) {
  OptionTable table;
  add_common(table, true);
  // Each name here needs its branch in the callback below; one without a branch would fall through
  // to take_common.
  for (const char* name : {"--max-frequencies", "--snr", "--noise-window", "--min-period",
                           "--max-period", "--oversample", "--threads"})
    table.add_valued(name);
  Common common;
  PrewhitenOptions options;
  OneFileScan file;
  const int status = scan(
      args, table,
      [&](std::string_view name, const std::optional<std::string>& value) {
        // The command's own options are tried before the shared ones. --period and --epoch are
        // known to the table through add_common, so they have to be refused ahead of take_common,
        // which would otherwise accept them.
        if (name == "--max-frequencies")
          options.max_frequencies = whole_value(name, *value, 1);
        else if (name == "--snr")
          options.snr = positive_value(name, *value, "a number above 0");
        else if (name == "--noise-window")
          options.noise_window = positive_value(name, *value, "cycles per day above 0");
        else if (name == "--min-period")
          options.min_period = positive_value(name, *value, "a number of days above 0");
        else if (name == "--max-period")
          options.max_period = positive_value(name, *value, "a number of days above 0");
        else if (name == "--oversample")
          options.oversample = positive_value(name, *value, "a number above 0");
        else if (name == "--threads")
          options.threads = threads_value(name, *value);
        else if (name == "--period" || name == "--epoch")
          throw UsageError(std::string(name) + " folds a time series; prewhiten finds the periods");
        else
          return take_common(common, name, value, true);
        return true;
      },
      prewhiten_usage(), file, common.series);
  // Covers help and bad usage alike; scan has already printed what there was to say.
  if (status >= 0) return status;

  Prewhitening result;
  SeriesObservations obs;
  try {
    refuse_output_over_input(common.residuals, file.file);
    // No period is given, as finding the periods is this command's work.
    obs = read_observations(file.file, common);
    // The callback uses the number found and ignores its second argument: 1 gives "1 frequency
    // found", 2 gives "2 frequencies found".
    ProgressLine progress([](std::size_t found, std::size_t) {
      return "prewhitening: " + std::to_string(found) + " frequenc" + (found == 1 ? "y" : "ies") +
             " found";
    });
    // std::ref makes prewhiten report to this very object instead of a copy. The object has to
    // outlive the call, and it goes at the end of the try, before the warnings are printed.
    options.progress = std::ref(progress);
    result = prewhiten(obs.time, obs.mag, obs.mag_err, options);
    if (common.residuals)
      write_residuals(*common.residuals,
                      residuals_csv(obs.names, obs.time, result.residuals, obs.mag_err));
  } catch (const RunError& error) {
    return run_error(program, error);
  }
  warn_skipped_rows(program, obs.skipped_count, obs.first_skipped_line);
  warn_flagged_rows(program, obs.flagged);
  // An empty table alone would not say why nothing was found.
  if (result.frequencies.empty() && result.rejected.frequency > 0)
    report(program, "warning: no frequency reached S/N " + shortest_number(options.snr) +
                        ": the highest peak, at " + shortest_number(result.rejected.frequency) +
                        " cycles per day, has S/N " + shortest_number(result.rejected.snr) +
                        "; lower --snr or widen the period range");
  else if (result.frequencies.empty())
    report(program, "warning: " + std::to_string(result.observations) +
                        " observations are too few to fit a frequency with freedom to spare");
  // Finding no frequency is not an error: the table is still written and the status is that of the
  // write.
  return write_output(
      program, common.json ? with_cleaning_json(prewhitening_json(result, options.snr, file.file),
                                                obs.provenance)
                           : prewhitening_csv(result));
}

namespace {

// Nothing is left out of the series help, since oc needs both --period and --epoch.
std::string oc_usage() {
  return "usage: tessivar-cli oc --period P --epoch E [options] [time-series options] FILE\n"
         "Times of maximum (or minimum) light in the time series of FILE against the\n"
         "ephemeris C = E + P n, as CSV, one row per cycle n:\n"
         "cycle,time,time_error,oc,points,coverage,outlier (days; coverage is the part\n"
         "of the cycle's phase the observations span, one less the widest gap; outlier\n"
         "is 1 for a time further from the trend of the others than 4 errors, left out\n"
         "of the ephemerides).\n"
         "A Fourier series fitted to all of FILE at P (as fit does) is the template;\n"
         "each time is the template's extremum moved by the time shift that best lays\n"
         "it over the cycle's (or season's) observations.\n"
         "\n"
         "  --extremum X      max (default) or min\n"
         "  --method M        cycle: each cycle with enough observations; season: each\n"
         "                    season's observations together (for sparse data); kwee:\n"
         "                    Kwee & van Woerden (1956) around each predicted extremum,\n"
         "                    for dense eclipse minima; auto (default): cycle where at\n"
         "                    least three cycles qualify, else season\n"
         "  --nterms K        the template's harmonics (default: chosen as fit does)\n"
         "  --min-points N    observations a cycle or season needs (default 10)\n"
         "  --min-coverage C  the phase coverage a cycle or season needs (default 0.5)\n"
         "  --season-gap D    days without observations that end a season (default 60)\n"
         "  --kwee-width W    kwee: observations within W periods of each predicted\n"
         "                    extremum (default 0.1)\n"
         "  --ephemerides     print the linear and quadratic ephemerides fitted to the\n"
         "                    O-C instead: model,epoch,epoch_error,period,period_error,\n"
         "                    quadratic,quadratic_error,dpdt,dpdt_error,chi2,dof\n"
         "                    (C = E + P n + Q n^2, dP/dt = 2Q/P; errors scaled by\n"
         "                    chi2/dof)\n" +
         std::string(common_help) + series_help_without({}) + stitch_option_help + closing_help;
}

}  // namespace

int oc_command(std::span<const std::string_view> args) {
  OptionTable table;
  // oc offers no residuals file, so the flag is false here and in the take_common call below.
  add_common(table, false);
  for (const char* name : {"--extremum", "--method", "--nterms", "--min-points", "--min-coverage",
                           "--season-gap", "--kwee-width"})
    table.add_valued(name);
  table.add_flag("--ephemerides");
  Common common;
  OcOptions options;
  bool ephemerides = false;
  OneFileScan file;
  const int status = scan(
      args, table,
      [&](std::string_view name, const std::optional<std::string>& value) {
        if (name == "--extremum") {
          // chosen gives nothing for a name not in extrema. The message lists its names from the
          // same table, so a new entry there is both accepted and shown.
          const auto e = chosen(extrema, *value);
          if (!e)
            throw UsageError("--extremum takes " + choice_names(extrema) + ", not '" + *value +
                             "'");
          options.extremum = *e;
        } else if (name == "--method") {
          const auto m = chosen(oc_methods, *value);
          if (!m)
            throw UsageError("--method takes " + choice_names(oc_methods) + ", not '" + *value +
                             "'");
          options.method = *m;
        } else if (name == "--nterms") {
          options.nterms = whole_value(name, *value, 1);
        } else if (name == "--min-points") {
          // The least value is 3 here, not 1 as for --nterms, so "2" is bad usage.
          options.min_points = whole_value(name, *value, 3);
        } else if (name == "--min-coverage") {
          // Checked in two steps: positive_value refuses 0 and below, then the test after it
          // refuses anything above 1. So 1 is accepted and 1.2 is not.
          options.min_coverage = positive_value(name, *value, "a part of the phase above 0");
          if (options.min_coverage > 1)
            throw UsageError(
                "--min-coverage takes a part of the phase above 0 and at most 1, "
                "not '" +
                *value + "'");
        } else if (name == "--season-gap") {
          options.season_gap = positive_value(name, *value, "a number of days above 0");
        } else if (name == "--kwee-width") {
          options.kwee_half_width = positive_value(name, *value, "a part of the period above 0");
        } else if (name == "--ephemerides") {
          ephemerides = true;
        } else {
          return take_common(common, name, value, false);
        }
        return true;
      },
      oc_usage(), file, common.series);
  if (status >= 0) return status;
  // Both needs are checked after the scan, as the options may come in any order. This is outside
  // scan's try, so usage_error is called directly instead of throwing a UsageError.
  if (!common.series.period_text) return usage_error(program, "oc needs --period");
  if (!common.series.fold.epoch) return usage_error(program, "oc needs --epoch");
  options.period = common.series.fold.period;
  // The epoch can be read without a test because the check above has returned when it is empty.
  options.epoch = *common.series.fold.epoch;

  OcResult result;
  SeriesObservations obs;
  try {
    // The known period and epoch go along, so that cleaning can measure the observations against a
    // model at that period.
    obs = read_observations(file.file, common, options.period, options.epoch);
    result = observed_minus_calculated(obs.time, obs.mag, obs.mag_err, options);
  } catch (const RunError& error) {
    return run_error(program, error);
  }
  warn_skipped_rows(program, obs.skipped_count, obs.first_skipped_line);
  warn_flagged_rows(program, obs.flagged);
  // --ephemerides chooses between the two CSV tables only; JSON has one document, whatever that
  // option says.
  if (common.json)
    return write_output(program, with_cleaning_json(oc_json(result, file.file), obs.provenance));
  return write_output(program, ephemerides ? ephemeris_csv(result) : oc_csv(result));
}

}  // namespace tessivar::cli
