// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/compute_run.h"
#include "analysis/run_error.h"
#include "analysis/series/folded_series.h"
#include "analysis/series/phase_bins.h"

namespace tessivar {

enum class OutputFormat { listing, csv, json };

// The file name extension of an output: txt for the listing, csv, json.
std::string_view output_extension(OutputFormat format);

// What tessivar-cli's run prints, whichever host asks for it.
struct OutputSettings {
  std::string range = "1.0";  // read as the window's range box reads it
  bool echo = false;          // the observations read instead of the bins
  OutputFormat format = OutputFormat::listing;
  Limits limits = Limits::classic;
  // A time series' bins; other than the classic ones, the bins come from
  // bin_observations() over the whole folded series instead of the classic run.
  BinSettings binning;
};

// One run's output: exactly the bytes the command line prints, or the error it
// reports. The skipped rows of a folded time series are known in both cases
// (0 when the run failed before the end of the series).
struct RunOutput {
  std::string text;
  std::optional<RunError> error;
  long skipped_count = 0;
  long first_skipped_line = 0;
  FlaggedRows flagged;  // rows of the time series left out for their quality flags
  // Observations were read and bins swept, yet no bin held one: likely times
  // given as phases. The range end the run used, for the message.
  bool none_binned = false;
  double range_end = 0.0;
  std::optional<SeriesProvenance> series;  // a folded time series read whole
};

// A run over file: a phased data file, or with fold a time series folded first.
// The JSON names the file as shown_name when one is given.
RunOutput run_output(const OutputSettings& settings, const std::string& file,
                     const std::optional<FoldSettings>& fold, std::string_view shown_name = {});

// A run over rows already read, folded with fold; file is the name the JSON carries.
RunOutput run_output(const OutputSettings& settings, const std::string& file,
                     const FoldSettings& fold, const RowOpener& open_rows);

}  // namespace tessivar
