// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/output/run_output.h"

#include <functional>
#include <memory>
#include <utility>

#include "analysis/compute_run.h"
#include "analysis/output/result_format.h"
#include "analysis/text/number_text.h"
#include "analysis/text_host.h"

namespace tessivar {
namespace {

// Produces the output of one run by one of two routes. The usual route runs PhaseBinAnalysis
// against a host and takes the result from the host's texts or from the analysis; a time series
// with other than classic bins, and no echo, is instead folded whole and binned in one call. The
// run_output() overloads choose the route, after lifting the capacity limits for any time series.
// Both routes return a RunError inside the RunOutput instead of letting it escape, and the
// analysis has to finish before its results are read.
RunOutput run_on(const OutputSettings& settings, const std::string& file, TextHost& host,
                 FoldedSeriesHost* series_host) {
  const bool bins = !settings.echo;
  // The echo text is built only when it is the output.
  RunOptions options;
  options.echo = settings.echo && settings.format == OutputFormat::listing;
  // Statistics are asked for only when CSV or JSON bins will be written from them. An echo in
  // those formats needs neither option: it is read from the raw slots afterwards.
  options.statistics = bins && settings.format != OutputFormat::listing;
  options.limits = settings.limits;

  // The cast gives both branches a common type, which the conditional operator needs.
  ComputeHost& run_host = series_host ? static_cast<ComputeHost&>(*series_host) : host;
  PhaseBinAnalysis analysis(run_host, options);
  RunOutput output;
  try {
    analysis.compute_run();
  } catch (const RunError& error) {
    output.error = error;
  }
  // Done before the error return below, so that a failed run still reports its skipped and flagged
  // rows.
  if (series_host) {
    output.skipped_count = series_host->skipped_count();
    output.first_skipped_line = series_host->first_skipped_line();
    output.series = series_host->provenance();
    if (output.series) {
      output.series->source = file;  // as the JSON names it
      output.flagged = output.series->flagged;
    }
  }
  const SeriesProvenance* series = output.series ? &*output.series : nullptr;
  if (output.error) return output;
  // A file with no observations does not count: 200 read, some bins swept and 0 binned gives true,
  // while 0 read gives false.
  output.none_binned = analysis.observations_read() > 0 && analysis.bins_swept() > 0 &&
                       analysis.observations_binned() == 0;
  output.range_end = analysis.phase_max_value();

  switch (settings.format) {
    case OutputFormat::listing:
      // Even for a time series the text is taken from the plain host, so series_host must have
      // been built over this same one. The string is moved out, and the host's copy is not to be
      // read again.
      output.text = std::move(settings.echo ? host.echo : host.listing);
      break;
    case OutputFormat::csv:
      if (bins) {
        output.text = bins_csv(analysis.statistics());
      } else {
        const RunObservations read = run_observations(analysis);
        output.text = observations_csv(read.phase, read.mag);
      }
      break;
    case OutputFormat::json:
      if (bins) {
        output.text = bins_json(analysis.statistics(), analysis.phase_max_value(), file, series);
      } else {
        const RunObservations read = run_observations(analysis);
        output.text =
            observations_json(read.phase, read.mag, analysis.phase_max_value(), file, series);
      }
      break;
  }
  return output;
}

// Bins other than the classic ones: the series folded at once, then binned.
RunOutput binned_on(const OutputSettings& settings, const std::string& file,
                    const std::function<FoldedSeries()>& fold) {
  RunOutput output;
  try {
    // The series is folded inside the try, so a RunError from reading it ends up in the output
    // like one from the binning.
    const FoldedSeries series = fold();
    // Copied before the binning, so these counts survive if that fails; if the fold itself fails
    // they stay 0.
    output.skipped_count = series.skipped_count;
    output.first_skipped_line = series.first_skipped_line;
    output.flagged = series.provenance.flagged;
    output.series = series.provenance;
    output.series->source = file;  // as the JSON names it
    const double range_end = leading_number(settings.range);
    const Capacities& capacities =
        settings.limits == Limits::none ? unlimited_capacities : classic_capacities;
    const PhasedObservations observations{series.phase, series.mag, series.mag_err, series.line};
    // The last argument turns a bin number in hundredths into a phase: 250 would give 2.5. Both
    // callers lift the limits first, so the unlimited capacities apply.
    const std::vector<BinStatistics> bins =
        bin_observations(observations, range_end, settings.binning,
                         static_cast<double>(capacities.last_bin) / 100.0);
    switch (settings.format) {
      case OutputFormat::listing: output.text = bins_listing(bins); break;
      case OutputFormat::csv: output.text = bins_csv(bins); break;
      case OutputFormat::json:
        output.text = bins_json(bins, range_end, file, &*output.series);
        break;
    }
  } catch (const RunError& error) {
    output.error = error;
  }
  return output;
}

bool binned(const OutputSettings& settings) {
  // An echo prints observations, not bins, so it takes the usual route whatever bins are set.
  return !settings.echo && !settings.binning.classic();
}

// The capacities belong to the classic run of a phased file: a time series
// folded here is binned up to memory.
OutputSettings series_settings(const OutputSettings& settings) {
  OutputSettings unlimited = settings;
  unlimited.limits = Limits::none;
  return unlimited;
}

}  // namespace

std::string_view output_extension(OutputFormat format) {
  switch (format) {
    case OutputFormat::listing: return "txt";
    case OutputFormat::csv: return "csv";
    case OutputFormat::json: return "json";
  }
  // Reached only by a value that is none of the enumerators.
  return "txt";
}

RunOutput run_output(const OutputSettings& given, const std::string& file,
                     const std::optional<FoldSettings>& fold, std::string_view shown_name) {
  TextHost host(file, given.range);
  // Only the name shown changes: the file is still opened under its own path.
  const std::string name = shown_name.empty() ? file : std::string(shown_name);
  // A phased file keeps the limits it was given; they are lifted only past this point.
  if (!fold) return run_on(given, name, host, nullptr);
  const OutputSettings settings = series_settings(given);
  if (binned(settings))
    return binned_on(settings, name, [&] { return fold_time_series(file, *fold); });
  FoldedSeriesHost series_host(host, *fold);
  return run_on(settings, name, host, &series_host);
}

RunOutput run_output(const OutputSettings& given, const std::string& file, const FoldSettings& fold,
                     const RowOpener& open_rows) {
  const OutputSettings settings = series_settings(given);
  // The rows are opened within the callback, so a RunError thrown by open_rows() is caught in
  // binned_on() too.
  if (binned(settings))
    return binned_on(settings, file, [&] { return fold_rows(open_rows(), fold); });
  TextHost host(file, settings.range);
  FoldedSeriesHost series_host(host, fold, open_rows);
  return run_on(settings, file, host, &series_host);
}

}  // namespace tessivar
