// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/batch/batch.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>
#include <utility>

#include "analysis/batch/table_pieces.h"
#include "analysis/series/detrend.h"
#include "analysis/text/name_text.h"

namespace tessivar {

// Turns input paths and settings into a list of named runs, and later computes the output of one
// such run. plan_batch() gives each input one object named after its path, or, with a grouping
// column, lets plan_grouped_inputs() read the tables and hand back each object's rows through a
// callback. Both ways end in the same add lambda, which names the output and turns down a name
// already taken. Only the reading of tables is spread over threads; the plan itself is filled on
// the calling thread. batch_run_output() then folds either the run's file or the rows the plan
// already holds.
std::string object_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::size_t dot = path.find_last_of('.');
  // ".hidden" has no extension to drop.
  if (dot != std::string_view::npos && dot != 0) path = path.substr(0, dot);
  return std::string(path);
}

std::string output_file_name(std::string_view object, std::string_view band, OutputFormat format) {
  std::string name(object);
  if (!band.empty()) {
    name += '-';
    name += band;
  }
  // The joined name is tested before the extension goes on, because with one added "." and ".."
  // would no longer be recognised.
  const bool bad = name.empty() || name == "." || name == ".." ||
                   std::any_of(name.begin(), name.end(), [](char c) {
                     // Where char is signed, the bytes of a non-ASCII UTF-8 name are negative;
                     // without the cast they would compare below 0x20 and the name would be
                     // refused.
                     return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                   });
  if (bad) {
    throw RunError(ErrorNumber::file, "the object " + quoted_name(object) +
                                          (band.empty() ? "" : " in band " + quoted_name(band)) +
                                          " cannot name a file in the output folder");
  }
  name += '.';
  name += output_extension(format);
  return name;
}

namespace {

TimeSeriesOptions grouped_options(const TimeSeriesOptions& options,
                                  const std::string& object_column) {
  TimeSeriesOptions grouped = options;
  grouped.object_column = object_column;
  grouped.mixed_bands = true;  // each object's run keeps one band, or refuses
  return grouped;
}

// Finishes the objects in place while they can still be changed: the assign below turns them into
// pointers to const, so the table and the detrending have to come first.
GroupedSeries grouped_series(TableGroups groups, const DetrendOptions& detrend) {
  for (const std::shared_ptr<ObjectRows>& object : groups.objects) {
    object->table = groups.table;
    detrend_rows(object->rows, detrend);  // each object's own trend
  }
  GroupedSeries series;
  series.objects.assign(groups.objects.begin(), groups.objects.end());
  series.skipped_count = groups.skipped_count;
  series.first_skipped_line = groups.first_skipped_line;
  series.flagged = groups.flagged;
  return series;
}

// One table, read in pieces on threads where it can be, else whole.
GroupedSeries group_on_threads(const std::string& file_name, const TimeSeriesOptions& options,
                               const std::string& object_column, unsigned threads) {
  const TimeSeriesOptions grouped = grouped_options(options, object_column);
  // Clipping fits each object's rows as a whole, with the lines of the whole table.
  const bool cleaned = grouped.clip || grouped.offsets_by;
  // An empty result, from clipping or offsets or from the piecewise reader itself, falls through
  // to reading the table whole.
  if (auto pieces =
          cleaned ? std::nullopt : read_table_groups_in_pieces(file_name, grouped, threads))
    return grouped_series(std::move(*pieces), options.detrend);
  return grouped_series(read_table_groups(file_name, grouped, file_name), options.detrend);
}

}  // namespace

GroupedSeries group_time_series(const std::string& file_name, const TimeSeriesOptions& options,
                                const std::string& object_column) {
  return group_on_threads(file_name, options, object_column, 1);
}

std::vector<GroupedInput> group_inputs(const std::vector<std::string>& inputs,
                                       const TimeSeriesOptions& options,
                                       const std::string& object_column, unsigned jobs) {
  // Sized before any thread starts, so each worker writes only to its own element without a lock,
  // and results stay in input order whichever table finishes first.
  std::vector<GroupedInput> grouped(inputs.size());
  // Fewer tables than threads: each table in turn, cut into pieces that every
  // thread reads; else a table a thread.
  const bool in_pieces = inputs.size() < jobs;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // The atomic increment hands each index to one worker only; a worker ends when it draws an
    // index past the last input.
    for (std::size_t i; (i = next++) < inputs.size();) {
      try {
        grouped[i].series =
            group_on_threads(inputs[i], options, object_column, in_pieces ? jobs : 1);
      } catch (const RunError& error) {
        grouped[i].error = error;
      }
    }
  };
  // With 2 inputs and 8 jobs one worker takes the tables in turn, each read with 8 threads; with 5
  // inputs and 4 jobs four workers read one table each. Zero jobs count as one. The inner max
  // keeps clamp's upper bound from falling below its lower one when there are no inputs.
  const std::size_t threads =
      in_pieces ? 1 : std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(inputs.size(), 1));
  if (threads == 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    // Each thread gets a copy of the lambda, but its captures are references to locals here, so
    // every thread must be joined before the function returns.
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& thread : pool) thread.join();
  }
  return grouped;
}

BatchPlan plan_batch(const std::vector<std::string>& inputs, const BatchSettings& settings) {
  BatchPlan plan;
  // A multimap, since an object may have several rows in the periods table. The pointers refer
  // into settings.periods, which stays unchanged during the call.
  std::unordered_multimap<std::string, const PeriodEntry*> periods;
  if (settings.periods) {
    for (const PeriodEntry& entry : *settings.periods) periods.emplace(entry.object, &entry);
  }
  std::unordered_map<std::string, std::string> written;  // output name -> input
  const bool table_bands =
      settings.periods && std::any_of(settings.periods->begin(), settings.periods->end(),
                                      [](const PeriodEntry& entry) { return !entry.band.empty(); });

  const auto add = [&](const std::string& input, const std::string& object, const std::string& band,
                       std::optional<FoldSettings> fold,
                       const std::shared_ptr<const ObjectRows>& rows) {
    BatchRun run;
    run.input = input;
    run.object = object;
    run.band = band;
    try {
      run.output = output_file_name(object, band, settings.format);
    } catch (const RunError& error) {
      plan.failed.push_back({input, error.what(), static_cast<int>(error.number())});
      return;
    }
    // try_emplace leaves an existing entry alone, so at->second still names the first input. For
    // "a/x.csv" and "b/x.csv" without bands both outputs are the same, and the second becomes a
    // failure that names the first.
    const auto [at, added] = written.try_emplace(run.output, input);
    if (!added) {
      plan.failed.push_back({input,
                             "the output " + quoted_name(run.output) + " is already that of " +
                                 quoted_name(at->second) + ": object " + quoted_name(object) +
                                 " is not run twice",
                             static_cast<int>(ErrorNumber::file)});
      return;
    }
    run.fold = std::move(fold);
    run.rows = rows;
    plan.runs.push_back(std::move(run));
  };

  const auto add_object = [&](const std::string& input, const std::string& object,
                              const std::shared_ptr<const ObjectRows>& rows) {
    if (!settings.periods) {
      add(input, object, "", settings.fold, rows);
      return;
    }
    auto [first, last] = periods.equal_range(object);
    if (first == last) {
      plan.skipped.push_back(
          {input, "no row for the object " + quoted_name(object) + " in the periods table", 0});
      return;
    }
    std::vector<const PeriodEntry*> entries;
    for (auto it = first; it != last; ++it) entries.push_back(it->second);
    // The multimap promises no order among equal keys. Sorting by line restores the table's order,
    // which also settles which row wins when two of them lead to the same output name.
    std::sort(entries.begin(), entries.end(),
              [](const PeriodEntry* a, const PeriodEntry* b) { return a->line < b->line; });
    for (const PeriodEntry* entry : entries) {
      // A fresh copy for each row, so that one row's period, epoch or band does not carry over to
      // the next. A row without an epoch keeps the one from the settings.
      FoldSettings fold = settings.fold.value_or(FoldSettings{});
      fold.period = entry->period;
      if (entry->epoch) fold.epoch = entry->epoch;
      // The band is set as a reading option only when a file is still to be read; for rows already
      // in memory batch_run_output() takes it from run.band.
      if (!entry->band.empty() && !rows) fold.series.band = entry->band;
      add(input, object, entry->band, std::move(fold), rows);
    }
  };

  if (!settings.group_by) {
    for (const std::string& input : inputs) add_object(input, object_name(input), nullptr);
    return plan;
  }
  // Checked before any table is opened: without a period from either source every grouped input
  // fails at once.
  if (!settings.fold && !settings.periods) {
    for (const std::string& input : inputs) {
      plan.failed.push_back({input,
                             "a grouped table is a time series: give a period or a periods table",
                             static_cast<int>(ErrorNumber::field)});
    }
    return plan;
  }
  TimeSeriesOptions series = settings.fold ? settings.fold->series : TimeSeriesOptions{};
  // Where the periods table names bands, each run keeps its own band.
  if (table_bands) series.band.reset();
  plan_grouped_inputs(plan, inputs, series, *settings.group_by, settings.jobs, add_object);
  return plan;
}

// Blocks until all tables are read, then walks them in input order, so add is called from this
// thread only and the plan needs no lock.
void plan_grouped_inputs(BatchPlan& plan, const std::vector<std::string>& inputs,
                         const TimeSeriesOptions& options, const std::string& object_column,
                         unsigned jobs, const ObjectAdder& add) {
  std::vector<GroupedInput> tables = group_inputs(inputs, options, object_column, jobs);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs[i];
    if (tables[i].error) {
      plan.failed.push_back(
          {input, tables[i].error->what(), static_cast<int>(tables[i].error->number())});
      continue;
    }
    // Taken out of the vector, so the table's list of objects goes away after this round; rows
    // that add stored in a run live on through their shared pointer.
    const GroupedSeries grouped = std::move(tables[i].series);
    const std::string warning =
        skipped_rows_warning(grouped.skipped_count, grouped.first_skipped_line);
    if (!warning.empty()) plan.warnings.push_back({input, warning, 0});
    const std::string flagged = flagged_rows_warning(grouped.flagged, "--keep-flagged");
    if (!flagged.empty()) plan.warnings.push_back({input, flagged, 0});
    for (const auto& rows : grouped.objects) add(input, rows->object, rows);
  }
}

RunOutput batch_run_output(const OutputSettings& settings, const BatchRun& run,
                           const std::string& directory) {
  if (!run.rows) {
    // An absolute input ignores directory. With directory "/work", "a.csv" is opened as
    // "/work/a.csv" while the name "a.csv" is passed along for the output.
    if (directory.empty() || run.input.starts_with('/')) {
      return run_output(settings, run.input, run.fold);
    }
    return run_output(settings, directory + "/" + run.input, run.fold, run.input);
  }

  // An object's rows: kept as the reader would keep them from a file of that
  // object alone, then folded as the run folds a time series. The periods
  // table's band replaces the series' own, as it does for a file.
  const FoldSettings fold = run.fold.value_or(FoldSettings{});
  std::optional<std::string> band = fold.series.band;
  if (!run.band.empty()) band = run.band;
  const std::shared_ptr<const ObjectRows> rows = run.rows;
  // Only checked when no band was chosen by the settings or the periods table; a chosen band
  // already decides which rows are used.
  if (!band && rows->banded) {
    // A vector searched from the front keeps the bands in order of first appearance, which is the
    // order the message lists them in.
    std::vector<std::pair<std::string, long>> counts;
    for (const TimeSeriesRow& row : rows->rows) {
      auto at = std::find_if(counts.begin(), counts.end(),
                             [&](const auto& count) { return count.first == row.band; });
      if (at == counts.end()) {
        counts.emplace_back(row.band, 1);
      } else {
        ++at->second;
      }
    }
    if (counts.size() > 1) {
      std::string bands;
      for (const auto& [name, count] : counts) {
        if (!bands.empty()) bands += ", ";
        bands +=
            quoted_name(name) + " (" + std::to_string(count) + (count == 1 ? " row)" : " rows)");
      }
      // Returned in the output instead of thrown, since run_batch() looks for a run's failure in
      // result.error.
      RunOutput failed;
      failed.error = RunError(ErrorNumber::field,
                              "the object " + quoted_name(rows->object) + " has " +
                                  std::to_string(counts.size()) + " bands, " + bands +
                                  ": give each band its own row in the periods table, or keep "
                                  "one band; one curve of them all would mix their magnitudes");
      return failed;
    }
  }
  // The lambda holds its own copies of the pointer and the band, so it keeps the rows alive by
  // itself and can build a new source on each call.
  return run_output(settings, run.input, fold,
                    [rows, band] { return std::make_unique<ObjectRowSource>(*rows, band); });
}

}  // namespace tessivar
