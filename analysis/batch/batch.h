// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/batch/periods_table.h"
#include "analysis/output/run_output.h"
#include "analysis/series/folded_series.h"
#include "analysis/series/row_source.h"
#include "analysis/series/time_series.h"

namespace tessivar {

// The object an input file holds: its name without folders and without its
// last extension ("data/rr_lyr.csv" -> "rr_lyr").
std::string object_name(std::string_view path);

// "OBJECT.EXT", or "OBJECT-BAND.EXT" for a run of one band. Object and band
// come from files, so a name that would not stay one file in the output folder
// ("", ".", "..", a '/', a NUL or another control character) is a RunError.
std::string output_file_name(std::string_view object, std::string_view band, OutputFormat format);

// A table split by its object column, objects in order of first appearance.
struct GroupedSeries {
  std::vector<std::shared_ptr<const ObjectRows>> objects;
  long skipped_count = 0;
  long first_skipped_line = 0;
  FlaggedRows flagged;
};
GroupedSeries group_time_series(const std::string& file_name, const TimeSeriesOptions& options,
                                const std::string& object_column);

// Each of inputs grouped as group_time_series() does, on up to jobs threads
// (a survey's few large tables are read side by side). A table that cannot be
// read holds its error instead.
struct GroupedInput {
  GroupedSeries series;
  std::optional<RunError> error;
};
std::vector<GroupedInput> group_inputs(const std::vector<std::string>& inputs,
                                       const TimeSeriesOptions& options,
                                       const std::string& object_column, unsigned jobs);

// One run of a batch: an input file, or one object's rows of a table.
struct BatchRun {
  std::string input;  // the file read (for a group: the table)
  std::string object;
  std::string band;                        // the periods table's band, empty for every band
  std::string output;                      // the output's file name, see output_file_name()
  std::optional<FoldSettings> fold;        // a time series, folded with these
  std::shared_ptr<const ObjectRows> rows;  // set: the object's rows, already read
  std::vector<std::string> stitch;         // more files of the object, joined after input
};

// The runs over inputs, or why an input gives none.
struct BatchPlan {
  struct Note {
    std::string input;
    std::string text;
    int error_number = 0;  // a failure's error number
  };
  std::vector<BatchRun> runs;
  std::vector<Note> skipped;   // objects with no row in the periods table
  std::vector<Note> failed;    // inputs that could not be read or named
  std::vector<Note> warnings;  // rows of a grouped table that were skipped
};

// Groups inputs as group_inputs() does into plan: a table that cannot be read
// is a failure, its skipped rows a warning, and each object goes to add.
using ObjectAdder = std::function<void(const std::string& input, const std::string& object,
                                       std::shared_ptr<const ObjectRows> rows)>;
void plan_grouped_inputs(BatchPlan& plan, const std::vector<std::string>& inputs,
                         const TimeSeriesOptions& options, const std::string& object_column,
                         unsigned jobs, const ObjectAdder& add);

struct BatchSettings {
  OutputFormat format = OutputFormat::listing;
  // The run's folding; unset with neither a period nor a periods table.
  std::optional<FoldSettings> fold;
  std::optional<std::vector<PeriodEntry>> periods;
  std::optional<std::string> group_by;  // every input is a table of many objects
  unsigned jobs = 1;                    // grouped tables read at once
};

// Plans the runs over inputs in their order: one per input (or per object of a
// grouped table), or with a periods table one per row of the object. Two runs
// that would write the same output: the later is failed, nothing is lost.
BatchPlan plan_batch(const std::vector<std::string>& inputs, const BatchSettings& settings);

// The run's output, the bytes tessivar-cli prints for that input alone. A
// relative input is opened under directory when one is given (a worker whose
// working folder is not the planner's), still named as given in the output.
RunOutput batch_run_output(const OutputSettings& settings, const BatchRun& run,
                           const std::string& directory = {});

}  // namespace tessivar
