// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/batch/period_batch.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>

#include "analysis/data_line.h"
#include "analysis/run_error.h"
#include "analysis/series/fits_table.h"
#include "analysis/text/name_text.h"
#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

using Json = nlohmann::ordered_json;

// Plans a batch period search and turns each run into rows of one text table. plan_period_batch()
// makes one run per object: from file names, from grouped tables, or by joining the files of one
// star. period_batch_output() gets the rows, from the run or by reading its files, and
// searched_rows() splits them by band as the settings ask, has best_peak() search each set and
// table_row() spell the result. Searched carries one search's result between those two. Faults
// travel up as RunError exceptions until period_batch_output() stores them in its result.
struct Searched {
  std::string band;
  Peak peak;
  std::size_t observations = 0;
};

// The order of the fields must stay that of period_table_header(), as CSV rows carry no names of
// their own.
std::string table_row(const std::string& object, const Searched& s, TableFormat format) {
  // As the period search prints them: phase dispersion has neither a
  // false-alarm probability nor an uncertainty (null, or an empty field).
  if (format == TableFormat::json_lines) {
    auto value = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
    Json row = {{"object", object},
                {"band", s.band},
                {"period", s.peak.period},
                {"power", s.peak.power},
                {"false_alarm", value(s.peak.false_alarm)},
                {"uncertainty", value(s.peak.uncertainty)},
                {"observations", s.observations}};
    // An indent of -1 keeps the object on one line, as JSON lines need. The replace handler
    // matters for names read from files: with the default one, invalid UTF-8 would make dump()
    // throw.
    return row.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  }
  auto field = [](double v) { return std::isfinite(v) ? shortest_number(v) : std::string(); };
  return csv_text_field(object) + "," + csv_text_field(s.band) + "," +
         shortest_number(s.peak.period) + "," + shortest_number(s.peak.power) + "," +
         field(s.peak.false_alarm) + "," + field(s.peak.uncertainty) + "," +
         std::to_string(s.observations) + "\n";
}

// Reports only the first of the peaks found. Observations are summed over the bands searched
// together, so bands of 40 and 25 points give 65.
Searched best_peak(std::span<const BandSeries> bands, const PeriodSearchOptions& options,
                   std::string band) {
  const PeriodSearch search = search_periods(bands, options);
  // Also guards the front() below, which needs at least one peak.
  if (search.peaks.empty()) throw no_peak_error(search.grid);
  Searched s;
  s.band = std::move(band);
  s.peak = search.peaks.front();
  for (const BandSeries& b : bands) s.observations += b.time.size();
  return s;
}

// Returns one row for a search of one band or of all, and one per band for each. If any search
// throws, the rows already built for this object are lost with it.
std::string searched_rows(const PeriodBatchSettings& settings, const std::string& object,
                          std::span<const TimeSeriesRow> rows) {
  PeriodSearchOptions search = settings.search.search;
  search.threads = 1;  // the batch keeps every core busy with curves, not with one grid
  search.progress = nullptr;
  // Only the peaks are read from the result, so the full periodogram need not be kept.
  search.keep_periodogram = false;
  const bool errors_chosen = settings.search.series.mag_err_column.has_value();
  const Weighting weighting{settings.search.unweighted, nullptr};
  std::string out;
  switch (settings.bands) {
    // Both choices run one search and give one row; they differ in the flag passed to
    // group_bands() and in whether the row can name a band.
    case BandChoice::one:
    case BandChoice::all: {
      const std::vector<BandData> bands =
          group_bands(rows, settings.bands == BandChoice::all, errors_chosen, weighting);
      std::vector<BandSeries> views;
      for (const BandData& b : bands) views.push_back(b.band());
      // One band kept with --band: the row keeps it too, so that folding
      // from the table takes the band searched.
      const std::string band = settings.bands == BandChoice::one && settings.search.series.band
                                   ? *settings.search.series.band
                                   : std::string();
      out += table_row(object, best_peak(views, search, band), settings.format);
      break;
    }
    case BandChoice::each: {
      // Each band weighed as a search of it alone would weigh it: a band
      // without errors (visual estimates) beside bands with them is searched
      // with equal weights, not refused, and costs the others nothing.
      std::vector<std::string> order;
      // The map has no order of its own, so order remembers the first appearance of each band:
      // rows V, B, V give the row of V from two points, then that of B from one.
      std::unordered_map<std::string, std::vector<TimeSeriesRow>> by_band;
      for (const TimeSeriesRow& row : rows) {
        auto [at, added] = by_band.try_emplace(row.band);
        if (added) order.push_back(row.band);
        at->second.push_back(row);
      }
      for (const std::string& name : order) {
        const std::vector<BandData> one =
            group_bands(by_band.at(name), false, errors_chosen, weighting);
        const BandSeries view = one.front().band();
        // The braces make a span of length one over view, since best_peak() takes a list of bands.
        out += table_row(object, best_peak({&view, 1}, search, name), settings.format);
      }
      break;
    }
  }
  return out;
}

}  // namespace

namespace {

// The star a file of a stitched batch holds: a FITS light curve's own name
// for it, else the file's.
std::string stitched_object(const std::string& input, const TimeSeriesOptions& options) {
  std::FILE* file = std::fopen(input.c_str(), "rb");
  if (file == nullptr) return object_name(input);  // the search says why it cannot be read
  char head[16] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  std::string object;
  try {
    // Only the bytes actually read are passed on, so a file shorter than the buffer is no special
    // case.
    if (looks_like_fits(input, std::string_view(head, got))) {
      // The test above moved the file position; the table has to be read from the start again.
      std::rewind(file);
      object = read_fits_table(input, file, options).object;
    }
  } catch (...) {
    // A FILE pointer does not close itself, so it is closed here before any exception goes on to
    // the planner.
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  // Covers files that are not FITS as well as a FITS table that gives no object name.
  return object.empty() ? object_name(input) : object;
}

BatchPlan plan_stitched_batch(const std::vector<std::string>& inputs,
                              const PeriodBatchSettings& settings) {
  BatchPlan plan;
  std::unordered_map<std::string, std::size_t> runs;  // object -> its run
  for (const std::string& input : inputs) {
    std::string object;
    try {
      object = stitched_object(input, settings.search.series);
    } catch (const RunError& error) {
      // Only this file drops out; other files of the same star are still joined.
      plan.failed.push_back({input, error.what(), static_cast<int>(error.number())});
      continue;
    }
    // The value is the index of the run about to be appended. An index stays valid when the vector
    // grows, where a pointer would not. Files of X, Y, X give run 0 for X with the third file in
    // its stitch list, and run 1 for Y.
    const auto [at, added] = runs.try_emplace(object, plan.runs.size());
    if (!added) {
      plan.runs[at->second].stitch.push_back(input);
      continue;
    }
    BatchRun run;
    run.input = input;
    run.object = object;
    run.output = object;
    plan.runs.push_back(std::move(run));
  }
  return plan;
}

}  // namespace

BatchPlan plan_period_batch(const std::vector<std::string>& inputs,
                            const PeriodBatchSettings& settings) {
  // A grouping column takes precedence: with group_by set, stitch has no effect and a repeated
  // object fails below.
  if (settings.stitch && !settings.group_by) return plan_stitched_batch(inputs, settings);
  BatchPlan plan;
  // Shared by all inputs, so an object found in two tables is kept from the first and fails for
  // the second.
  std::unordered_map<std::string, std::string> seen;  // object -> input
  const auto add = [&](const std::string& input, const std::string& object,
                       std::shared_ptr<const ObjectRows> rows) {
    const auto [at, added] = seen.try_emplace(object, input);
    if (!added) {
      plan.failed.push_back({input,
                             "the object " + quoted_name(object) + " is already that of " +
                                 quoted_name(at->second) + ": it is not searched twice",
                             static_cast<int>(ErrorNumber::file)});
      return;
    }
    BatchRun run;
    run.input = input;
    run.object = object;
    // The plain object name, not passed through output_file_name(), so a name holding a '/' is no
    // failure here.
    run.output = object;
    run.rows = std::move(rows);
    plan.runs.push_back(std::move(run));
  };
  if (!settings.group_by) {
    for (const std::string& input : inputs) add(input, object_name(input), nullptr);
    return plan;
  }
  plan_grouped_inputs(plan, inputs, settings.search.series, *settings.group_by, settings.jobs, add);
  return plan;
}

std::string period_table_rows(const PeriodBatchSettings& settings, const std::string& object,
                              std::span<const TimeSeriesRow> rows) {
  return searched_rows(settings, object, rows);
}

// Empty for JSON lines, so a caller can write the result without testing the format.
std::string period_table_header(TableFormat format) {
  if (format != TableFormat::csv) return {};
  return "object,band,period,power,false_alarm,uncertainty,observations\n";
}

RunOutput period_batch_output(const PeriodBatchSettings& settings, const BatchRun& run,
                              const std::string& directory) {
  RunOutput output;
  try {
    // No skipped or flagged counts are set for these rows: plan_grouped_inputs() already put them
    // into the plan's warnings.
    if (run.rows) {
      output.text = searched_rows(settings, run.object, run.rows->rows);
    } else {
      const std::string path =
          directory.empty() || run.input.starts_with('/') ? run.input : directory + "/" + run.input;
      // The search keeps the bands apart itself: one band, each band, or all together.
      TimeSeriesOptions reading = settings.search.series;
      reading.mixed_bands = true;
      for (const std::string& more : run.stitch)
        reading.stitch.push_back(
            directory.empty() || more.starts_with('/') ? more : directory + "/" + more);
      const TimeSeries series = read_time_series(path, reading);
      // Set before the search, so that run_batch() can still warn about skipped and flagged rows
      // when the search fails.
      output.skipped_count = series.skipped_count;
      output.first_skipped_line = series.first_skipped_line;
      output.flagged = series.flagged;
      output.text = searched_rows(settings, run.object, series.rows);
    }
  } catch (const RunError& error) {
    output.text.clear();
    output.error = error;
  }
  return output;
}

}  // namespace tessivar
