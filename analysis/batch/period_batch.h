// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/batch/batch.h"
#include "analysis/batch/batch_table.h"
#include "analysis/output/run_output.h"
#include "analysis/period/series_period.h"

namespace tessivar {

// Which bands a light curve's period search takes.
enum class BandChoice {
  one,   // the curve holds one band (or --band keeps one): one row, band empty
  all,   // every band at once, each with its own mean and amplitude: one row, band empty
  each,  // each band on its own: one row per band, named
};

struct PeriodBatchSettings {
  SeriesPeriodOptions search;  // the series options and the search's; threads set to one
  BandChoice bands = BandChoice::one;
  std::optional<std::string> group_by;  // every input is a table of many objects
  // The inputs of one object (by a FITS light curve's OBJECT, TICID or
  // KEPLERID, else the file's name) stitched into one series, one search.
  bool stitch = false;
  TableFormat format = TableFormat::csv;
  unsigned jobs = 1;  // grouped tables read at once
};

// The runs of a batch period search: one per input file, or per object of a
// grouped table, in order. An output name is the object's; two inputs of one
// object: the later fails, unless stitch joins them into the first's run.
BatchPlan plan_period_batch(const std::vector<std::string>& inputs,
                            const PeriodBatchSettings& settings);

// "object,band,period,power,false_alarm,uncertainty,observations\n" (CSV
// only): the columns a periods table of the fold-and-bin batch reads (object,
// period, band) and the search's.
std::string period_table_header(TableFormat format);

// One run's rows of the table: the best peak of each search, its period and
// power spelled as tessivar-cli period spells them. A search without a peak
// is a RunError, as is any fault of the series. text holds the rows.
RunOutput period_batch_output(const PeriodBatchSettings& settings, const BatchRun& run,
                              const std::string& directory = {});

// The rows of one object's search from rows already read (by any reader).
std::string period_table_rows(const PeriodBatchSettings& settings, const std::string& object,
                              std::span<const TimeSeriesRow> rows);

}  // namespace tessivar
