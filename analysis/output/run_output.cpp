// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/output/run_output.h"

#include <memory>
#include <utility>

#include "analysis/compute_run.h"
#include "analysis/output/result_format.h"
#include "analysis/text_host.h"

namespace tessivar {
namespace {

RunOutput run_on(const OutputSettings& settings, const std::string& file, TextHost& host,
                 FoldedSeriesHost* series_host) {
  const bool bins = !settings.echo;
  // The echo text is built only when it is the output.
  RunOptions options;
  options.echo = settings.echo && settings.format == OutputFormat::listing;
  options.statistics = bins && settings.format != OutputFormat::listing;
  options.limits = settings.limits;

  ComputeHost& run_host = series_host ? static_cast<ComputeHost&>(*series_host) : host;
  PhaseBinAnalysis analysis(run_host, options);
  RunOutput output;
  try {
    analysis.compute_run();
  } catch (const RunError& error) {
    output.error = error;
  }
  if (series_host) {
    output.skipped_count = series_host->skipped_count();
    output.first_skipped_line = series_host->first_skipped_line();
  }
  if (output.error) return output;
  output.none_binned = analysis.observations_read() > 0 && analysis.bins_swept() > 0 &&
                       analysis.observations_binned() == 0;
  output.range_end = analysis.phase_max_value();

  switch (settings.format) {
    case OutputFormat::listing:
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
        output.text = bins_json(analysis.statistics(), analysis.phase_max_value(), file);
      } else {
        const RunObservations read = run_observations(analysis);
        output.text = observations_json(read.phase, read.mag, analysis.phase_max_value(), file);
      }
      break;
  }
  return output;
}

}  // namespace

std::string_view output_extension(OutputFormat format) {
  switch (format) {
    case OutputFormat::listing: return "txt";
    case OutputFormat::csv: return "csv";
    case OutputFormat::json: return "json";
  }
  return "txt";
}

RunOutput run_output(const OutputSettings& settings, const std::string& file,
                     const std::optional<FoldSettings>& fold, std::string_view shown_name) {
  TextHost host(file, settings.range);
  const std::string name = shown_name.empty() ? file : std::string(shown_name);
  if (!fold) return run_on(settings, name, host, nullptr);
  FoldedSeriesHost series_host(host, *fold);
  return run_on(settings, name, host, &series_host);
}

RunOutput run_output(const OutputSettings& settings, const std::string& file,
                     const FoldSettings& fold, const RowOpener& open_rows) {
  TextHost host(file, settings.range);
  FoldedSeriesHost series_host(host, fold, open_rows);
  return run_on(settings, file, host, &series_host);
}

}  // namespace tessivar
