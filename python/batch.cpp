// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Batches: the command line's batch planning (periods table, grouped tables,
// output names) and one run's output bytes, for tessivar.dask and other
// schedulers that spread the runs over processes or machines.
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/batch/batch.h"
#include "analysis/batch/batch_table.h"
#include "analysis/batch/period_batch.h"
#include "analysis/batch/runner.h"
#include "analysis/options/arguments.h"
#include "analysis/options/settings.h"
#include "analysis/output/whole_file.h"
#include "analysis/period/usable_cpus.h"
#include "analysis/run_error.h"
#include "analysis/series/fold.h"
#include "analysis/text/name_text.h"
#include "python/arrays.h"
#include "python/bindings.h"
#include "python/errors.h"
#include "python/series.h"

namespace tessivar::python {
namespace {

// Gives Python the command line's batch engine in two forms. batch_plan turns files and options
// into BatchRun objects, which pickle to plain tuples, travel to workers and are run there by
// batch_output; the table functions instead take one or many objects' rows as arrays and return
// table text. Arguments are converted and Python results built while the GIL is held, and
// planning, computing and writing run with it released. A RunError from the core is passed to
// throw_run_error and a failed write becomes an OSError.
OutputFormat format_choice(const std::string& format) { return format_setting("format", format); }

// None stands for an unset option, so it stays distinct from one set to an empty string.
py::object optional_bytes(const std::optional<std::string>& text) {
  return text ? py::object(py::bytes(*text)) : py::object(py::none());
}

// A run crosses process boundaries as plain data: its fields, the fold and
// the object's rows as tuples and lists, names as bytes so that a name that
// is not UTF-8 travels as it is.
py::tuple options_state(const TimeSeriesOptions& o) {
  // options_from reads these seven values by position, so an option added or moved here must be
  // added or moved there too. The delimiter travels as a string of one character.
  return py::make_tuple(
      optional_bytes(o.time_column), optional_bytes(o.mag_column), optional_bytes(o.mag_err_column),
      optional_bytes(o.band_column), optional_bytes(o.object_column), optional_bytes(o.band),
      o.delimiter ? py::object(py::str(std::string(1, *o.delimiter))) : py::object(py::none()));
}

// The reverse of options_state. Casting to std::string takes the bytes as they are, without
// decoding, and None becomes an unset optional.
TimeSeriesOptions options_from(const py::tuple& t) {
  TimeSeriesOptions o;
  o.time_column = t[0].cast<std::optional<std::string>>();
  o.mag_column = t[1].cast<std::optional<std::string>>();
  o.mag_err_column = t[2].cast<std::optional<std::string>>();
  o.band_column = t[3].cast<std::optional<std::string>>();
  o.object_column = t[4].cast<std::optional<std::string>>();
  o.band = t[5].cast<std::optional<std::string>>();
  const auto delimiter = t[6].cast<std::optional<std::string>>();
  // Anything but exactly one character leaves the delimiter unset.
  if (delimiter && delimiter->size() == 1) o.delimiter = (*delimiter)[0];
  return o;
}

// The tuple has six places: input, object, band, output, fold, rows. The last two are None for a
// run without them, which is how run_from tells the kinds of run apart.
py::tuple run_state(const BatchRun& run) {
  py::object fold = py::none();
  if (run.fold) {
    fold = py::make_tuple(run.fold->period, run.fold->epoch, options_state(run.fold->series));
  }
  py::object rows = py::none();
  if (run.rows) {
    // The rows are sent as parallel columns, not one tuple for each row; element i of every column
    // belongs to row i.
    const std::size_t n = run.rows->rows.size();
    std::vector<double> time(n), mag(n);
    // A list of bytes objects built by hand: a vector of std::string would be converted to str,
    // which fails on a name that is not UTF-8.
    py::list band;
    std::vector<long> line(n);
    std::vector<std::optional<double>> mag_err(n);
    for (std::size_t i = 0; i < n; ++i) {
      const TimeSeriesRow& row = run.rows->rows[i];
      time[i] = row.time;
      mag[i] = row.mag;
      mag_err[i] = row.mag_err;
      band.append(py::bytes(row.band));
      line[i] = row.line;
    }
    // What the worker's outputs say of the table, as the client's would.
    const SeriesProvenance& t = run.rows->table;
    // Eight values, read back by position in run_from, as are the eight of the rows tuple below.
    const py::tuple table =
        py::make_tuple(py::bytes(t.source), py::bytes(t.time_column), py::bytes(t.mag_column),
                       py::bytes(t.mag_err_column), py::bytes(t.band_column),
                       py::bytes(t.time_system), t.from_flux, t.zero_point);
    rows = py::make_tuple(py::bytes(run.rows->object), run.rows->banded, time, mag, band, line,
                          mag_err, table);
  }
  return py::make_tuple(py::bytes(run.input), py::bytes(run.object), py::bytes(run.band),
                        py::bytes(run.output), fold, rows);
}

// The reverse of run_state, used when a run is unpickled.
BatchRun run_from(const py::tuple& state) {
  // Checked before the first element is read, so a tuple of another length is refused as a whole
  // and not half read. The rows tuple is checked in the same way below.
  if (state.size() != 6) throw_error("not the state of a BatchRun");
  BatchRun run;
  run.input = state[0].cast<std::string>();
  run.object = state[1].cast<std::string>();
  run.band = state[2].cast<std::string>();
  run.output = state[3].cast<std::string>();
  if (!state[4].is_none()) {
    const auto fold = state[4].cast<py::tuple>();
    FoldSettings settings;
    settings.period = fold[0].cast<double>();
    // None comes back as an unset epoch, not as 0.
    settings.epoch = fold[1].cast<std::optional<double>>();
    settings.series = options_from(fold[2].cast<py::tuple>());
    run.fold = std::move(settings);
  }
  if (!state[5].is_none()) {
    const auto rows = state[5].cast<py::tuple>();
    if (rows.size() != 8) throw_error("not the state of a BatchRun");
    // Filled through this pointer first and handed to the run at the end, so the run never holds
    // rows that are partly restored.
    auto object = std::make_shared<ObjectRows>();
    object->object = rows[0].cast<std::string>();
    object->banded = rows[1].cast<bool>();
    const auto time = rows[2].cast<std::vector<double>>();
    const auto mag = rows[3].cast<std::vector<double>>();
    const auto band = rows[4].cast<std::vector<std::string>>();
    const auto line = rows[5].cast<std::vector<long>>();
    const auto mag_err = rows[6].cast<std::vector<std::optional<double>>>();
    // The time column sets the number of rows.
    object->rows.resize(time.size());
    for (std::size_t i = 0; i < time.size(); ++i) {
      object->rows[i].time = time[i];
      // at() throws when a column is shorter than time, where [] would read past its end.
      object->rows[i].mag = mag.at(i);
      object->rows[i].mag_err = mag_err.at(i);
      object->rows[i].band = band.at(i);
      object->rows[i].line = line.at(i);
    }
    const auto table = rows[7].cast<py::tuple>();
    SeriesProvenance& t = object->table;
    t.source = table[0].cast<std::string>();
    t.time_column = table[1].cast<std::string>();
    t.mag_column = table[2].cast<std::string>();
    t.mag_err_column = table[3].cast<std::string>();
    t.band_column = table[4].cast<std::string>();
    t.time_system = table[5].cast<std::string>();
    t.from_flux = table[6].cast<bool>();
    t.zero_point = table[7].cast<double>();
    // The reference t points into this object and is not used after the move.
    run.rows = std::move(object);
  }
  return run;
}

// Each note becomes an (input, text) pair. Names and texts may hold bytes that are not UTF-8,
// hence name_text.
py::list notes(const std::vector<BatchPlan::Note>& list) {
  py::list out;
  for (const BatchPlan::Note& note : list) {
    // Number 0 marks a note that is not a numbered error and is given as it stands. Number 7 with
    // the text "bad row" becomes "error 7: bad row".
    if (note.error_number != 0) {
      out.append(py::make_tuple(
          name_text(note.input),
          name_text("error " + std::to_string(note.error_number) + ": " + note.text)));
    } else {
      out.append(py::make_tuple(name_text(note.input), name_text(note.text)));
    }
  }
  return out;
}

// Paths and options are converted and checked first, under the GIL, and only C++ values are used
// once it is released.
py::dict batch_plan(const std::vector<py::object>& file_objects, py::object periods,
                    py::object group_by, const std::string& format, std::optional<double> period,
                    std::optional<double> epoch, py::object time, py::object mag,
                    py::object band_column, py::object band, std::optional<std::string> delimiter,
                    unsigned threads) {
  std::vector<std::string> files;
  for (const py::object& file : file_objects) files.push_back(file_system_path(file));
  BatchSettings settings;
  settings.format = format_choice(format);
  // 0 asks for as many jobs as there are CPUs usable by this process.
  settings.jobs = threads != 0 ? threads : usable_cpus();
  if (!group_by.is_none()) settings.group_by = column_choice(group_by, "group_by");
  TimeSeriesOptions series;
  series.time_column = column_choice(time, "time");
  series.mag_column = column_choice(mag, "mag");
  series.band_column = column_choice(band_column, "band_column");
  if (!band.is_none()) series.band = name_bytes(band, "band");
  series.delimiter = delimiter_choice(delimiter);
  // Worked out before series is moved into the fold below. The optionals are tested and not their
  // values, so an epoch of 0.0 counts as given.
  const bool series_option = series.time_column || series.mag_column || series.band_column ||
                             series.band || series.delimiter || epoch;
  // The argument names are passed along with whether each was given, so that an error can use the
  // Python names.
  check_period_sources("period", period.has_value(), "periods", !periods.is_none(), "group_by",
                       settings.group_by.has_value());
  // Any one of the three sources makes this a batch of time series. The period itself is set here
  // only when it was given directly.
  if (period || !periods.is_none() || settings.group_by) {
    FoldSettings fold;
    fold.series = std::move(series);
    fold.epoch = epoch;
    if (period) {
      fold.period = period_setting("period", *period);
    }
    settings.fold = std::move(fold);
  } else if (series_option) {
    // Series options with nothing to fold would have no effect, so they are refused and not
    // silently ignored.
    throw_error("the time-series options need a period or a periods table");
  }
  BatchPlan plan;
  std::string periods_path;
  try {
    // The path is converted while the GIL is held and the table read without it. That release ends
    // with this block, so the one below starts afresh.
    if (!periods.is_none()) {
      periods_path = file_system_path(periods);
      const py::gil_scoped_release release;
      settings.periods = read_periods_table(periods_path);
    }
    const py::gil_scoped_release release;
    plan = plan_batch(files, settings);
  } catch (const RunError& error) {
    // Leaving the try block has destroyed the release guard, so the GIL is held again here.
    throw_run_error(error);
  }
  py::list runs;
  // Each Python object gets its own copy of the BatchRun. The rows of a grouped table are held
  // through a shared pointer, so that copy does not duplicate them.
  for (const BatchRun& run : plan.runs) runs.append(py::cast(run));
  py::dict out;
  out["runs"] = runs;
  out["skipped"] = notes(plan.skipped);
  out["failed"] = notes(plan.failed);
  out["warnings"] = notes(plan.warnings);
  return out;
}

// Conversion and checks come first, then the run without the GIL, then warnings, and last the
// error or the text.
py::bytes batch_output(const BatchRun& run, const std::string& range, bool echo,
                       const std::string& format, const std::string& limits, py::object directory,
                       py::object bin_width, py::object bins, bool weighted) {
  // An empty folder stands for None, the case in which no directory was given.
  const std::string folder = directory.is_none() ? std::string() : file_system_path(directory);
  OutputSettings settings;
  settings.range = range;
  settings.echo = echo;
  settings.format = format_choice(format);
  settings.limits = limits_setting("limits", limits);
  settings.binning = bin_settings(bin_width, bins, weighted);
  // As the command line: other bins are for a time series' runs.
  if (!settings.binning.classic() && !run.fold) {
    // Names the argument to blame, in the order they are looked at. With neither bin_width nor
    // bins given, weighted is the only one left that can have made the bins other than classic.
    const char* name = !bin_width.is_none() ? "bin_width" : !bins.is_none() ? "bins" : "weighted";
    throw cli::UsageError(std::string(name) +
                          " bins a time series' run, which needs a period; a phased file's run "
                          "keeps the classic bins");
  }
  RunOutput output;
  {
    // The inner block ends the release before the warnings are issued, which needs the GIL. A
    // failure of the run is handed back in output.error and looked at only afterwards.
    const py::gil_scoped_release release;
    output = batch_run_output(settings, run, folder);
  }
  // As the command line: the warning first, also when the run then fails.
  const py::object category = py::module_::import("tessivar._native").attr("SkippedRowsWarning");
  // An empty text means there is nothing to report of that kind.
  for (const std::string& warning :
       {skipped_rows_warning(output.skipped_count, output.first_skipped_line),
        flagged_rows_warning(output.flagged, "keep_flagged=True")}) {
    // PyErr_WarnEx returns nonzero when the user's warning filter turns the warning into an
    // exception. That exception is already set and only has to be passed on.
    if (!warning.empty() && PyErr_WarnEx(category.ptr(), warning.c_str(), 1) != 0)
      throw py::error_already_set();
  }
  if (output.error) throw_run_error(*output.error);
  // bytes and not str, since the output can hold names that are not UTF-8.
  return py::bytes(output.text);
}

// A write that failed, as Python's OSError for the name the user gave.
[[noreturn]] void raise_file_fault(const std::string& path, const FileFault& fault) {
  // From an error number, a reason and a file name OSError picks the fitting subclass itself, for
  // instance FileNotFoundError for ENOENT, and fills errno, strerror and filename.
  const py::object error = py::module_::import("builtins").attr("OSError");
  PyErr_SetObject(error.ptr(), py::make_tuple(fault.error, fault.reason(), path).ptr());
  throw py::error_already_set();
}

// The command line's table writer for tessivar.dask: all or nothing, through
// a link to the file it names, a device, FIFO or open descriptor written in
// place, the old table's permissions kept.
class TableWriter {
 public:
  // The file is set up with the object, so a fault at that stage is raised when the writer is
  // created and not at the first write.
  explicit TableWriter(const std::string& path)
      : path_(path), file_(path, {.special = SpecialFile::write_in}) {
    if (file_.fault()) raise_file_fault(path_, *file_.fault());
  }
  void write(const std::string& text) {
    // Declared outside the block that releases the GIL: the fault is found without it but must be
    // raised with it. commit follows the same pattern.
    std::optional<FileFault> fault;
    {
      const py::gil_scoped_release release;
      fault = file_.write(text);
    }
    if (fault) raise_file_fault(path_, *fault);
  }
  // A separate step that the caller has to take after the last write; nothing in this class calls
  // it on its own.
  void commit() {
    std::optional<FileFault> fault;
    {
      const py::gil_scoped_release release;
      fault = file_.commit();
    }
    if (fault) raise_file_fault(path_, *fault);
  }

 private:
  // The name as given, kept for the OSError of a later write or commit.
  std::string path_;
  WholeFile file_;
};

TableFormat table_format(const std::string& format) {
  return json_format_setting("format", format) ? TableFormat::json_lines : TableFormat::csv;
}

// One object's rows from arrays, as a reader of its rows would keep them.
std::vector<TimeSeriesRow> object_rows(py::handle time, py::handle mag, py::handle mag_err,
                                       const std::optional<std::vector<std::string>>& band) {
  // These own or hold the converted arrays that values() points into, so they must live until the
  // loop below is done.
  const InputArray t(time, "time");
  const InputArray m(mag, "mag");
  std::optional<InputArray> e;
  if (!mag_err.is_none()) e.emplace(mag_err, "mag_err");
  // The time array sets the length. The others are compared with it before the loop, which indexes
  // them without a check of its own.
  const std::size_t n = t.size();
  if (m.size() != n || (e && e->size() != n) || (band && band->size() != n))
    throw_error("time, mag, mag_err and band must have the same length");
  std::vector<TimeSeriesRow> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows[i].time = t.values()[i];
    rows[i].mag = m.values()[i];
    // A reader gives no error where the field is not a number.
    if (e && !std::isnan(e->values()[i])) rows[i].mag_err = e->values()[i];
    if (band) rows[i].band = (*band)[i];
    // There is no file to take line numbers from, so a row's place in the arrays, counted from 1,
    // stands in.
    rows[i].line = static_cast<long>(i) + 1;
  }
  return rows;
}

// The strings for bands and method are matched exactly; any other text is an error that quotes it.
// The search runs only after all arguments have passed.
std::string period_rows(const std::string& object, py::handle time, py::handle mag,
                        py::handle mag_err, const std::optional<std::vector<std::string>>& band,
                        const std::string& bands, std::optional<std::string> band_kept,
                        const std::string& method, std::optional<double> min_period,
                        std::optional<double> max_period, double oversample,
                        const std::string& format) {
  PeriodBatchSettings settings;
  settings.format = table_format(format);
  if (bands == "one")
    settings.bands = BandChoice::one;
  else if (bands == "all")
    settings.bands = BandChoice::all;
  else if (bands == "each")
    settings.bands = BandChoice::each;
  else
    throw_error("bands must be \"one\", \"all\" or \"each\", not \"" + bands + "\"");
  if (method == "ls")
    settings.search.search.method = PeriodMethod::lomb_scargle;
  else if (method == "pdm")
    settings.search.search.method = PeriodMethod::pdm;
  else if (method == "string")
    settings.search.search.method = PeriodMethod::string_length;
  else
    throw_error("method must be \"ls\", \"pdm\" or \"string\", not \"" + method + "\"");
  settings.search.search.grid.min_period = min_period;
  settings.search.search.grid.max_period = max_period;
  settings.search.search.grid.oversample = oversample;
  // Moved into the settings, so the filter below reads the band from there and no longer from
  // band_kept.
  settings.search.series.band = std::move(band_kept);
  std::vector<TimeSeriesRow> rows = object_rows(time, mag, mag_err, band);
  // The rows of the band kept, as the reader keeps them.
  if (settings.search.series.band) {
    std::erase_if(rows,
                  [&](const TimeSeriesRow& r) { return r.band != *settings.search.series.band; });
  }
  // Errors are those of an error column found by its name: used when every row has one.
  std::string text;
  try {
    // The rows are C++ values by now, so the search needs no Python object and other threads can
    // run meanwhile.
    const py::gil_scoped_release release;
    text = period_table_rows(settings, object, rows);
  } catch (const RunError& error) {
    throw_run_error(error);
  }
  return text;
}

// Builds by hand the BatchRun that a grouped table would give for one object, so both go through
// the same reduction.
std::string bins_rows(const std::string& object, py::handle time, py::handle mag,
                      const std::optional<std::vector<std::string>>& band, double period,
                      std::optional<double> epoch, const std::string& run_band,
                      const std::string& range, const std::string& limits,
                      const std::string& format, const std::string& input, py::handle mag_err,
                      py::object bin_width, py::object bins, bool weighted) {
  // Done before the arrays are converted, so a wrong bin option is reported without that work.
  const BinSettings binning = bin_settings(bin_width, bins, weighted);
  auto rows = std::make_shared<ObjectRows>();
  rows->object = object;
  // Follows from whether a list of bands was passed, not from what the names in it are.
  rows->banded = band.has_value();
  rows->rows = object_rows(time, mag, mag_err, band);
  BatchRun run;
  run.input = input;
  run.object = object;
  run.band = run_band;
  FoldSettings fold;
  fold.period = period;
  fold.epoch = epoch;
  run.fold = fold;
  // The pointer is moved into the run, so rows is empty after this line.
  run.rows = std::move(rows);
  OutputSettings settings;
  settings.range = range;
  settings.binning = binning;
  // "classic" passes both tests and keeps the value OutputSettings starts with.
  if (limits == "none") {
    settings.limits = Limits::none;
  } else if (limits != "classic") {
    throw_error("limits must be \"classic\" or \"none\", not \"" + limits + "\"");
  }
  RunOutput output;
  {
    const py::gil_scoped_release release;
    output = bins_table_output(settings, run, table_format(format));
  }
  // With a single object a failure is raised. bins_partition returns it as text instead, so that
  // the other objects still get their rows.
  if (output.error) throw_run_error(*output.error);
  return output.text;
}

// A partition of many objects' rows at once, for tessivar.dask: each object
// (in order of its first row) folded and binned with each of its periods
// table's rows, as one run of the command line's batch would. Returns
// (first row, run index, object, rows or None, fault or None), None and None
// for an object the periods table has no row for.
py::list bins_partition(const std::vector<std::string>& objects, py::handle time, py::handle mag,
                        const std::optional<std::vector<std::string>>& band,
                        const py::dict& periods, const std::string& range,
                        const std::string& limits, const std::string& format, py::handle mag_err,
                        py::object bin_width, py::object bins, bool weighted) {
  // The arrays are converted and measured once for the whole partition; the loop below then deals
  // the rows out to their objects.
  const InputArray t(time, "time");
  const InputArray m(mag, "mag");
  std::optional<InputArray> errors;
  if (!mag_err.is_none()) errors.emplace(mag_err, "mag_err");
  const std::size_t n = t.size();
  if (m.size() != n || objects.size() != n || (band && band->size() != n) ||
      (errors && errors->size() != n))
    throw_error("objects, time, mag, mag_err and band must have the same length");
  OutputSettings settings;
  settings.range = range;
  settings.binning = bin_settings(bin_width, bins, weighted);
  if (limits == "none") {
    settings.limits = Limits::none;
  } else if (limits != "classic") {
    throw_error("limits must be \"classic\" or \"none\", not \"" + limits + "\"");
  }
  const TableFormat table = table_format(format);
  // What is gathered for one object: the index of its first row, its rows, and its periods, which
  // stay empty if the table has none for it.
  struct Object {
    std::size_t first = 0;
    std::shared_ptr<ObjectRows> rows;
    std::vector<PeriodEntry> entries;
  };
  std::vector<Object> order;
  // Maps a name to a position in order. A position stays valid when the vector grows and moves its
  // elements, which a pointer would not.
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < n; ++i) {
    // order.size() is the position a new object is about to take. For the names A, B, A it stores
    // 0 and 1, and the third row finds A at 0 again.
    auto [at, added] = index.try_emplace(objects[i], order.size());
    if (added) {
      Object object;
      object.first = i;
      object.rows = std::make_shared<ObjectRows>();
      object.rows->object = objects[i];
      object.rows->banded = band.has_value();
      const py::str key(objects[i]);
      // Looked up once for each object, at its first row. The entries are copied into C++ values
      // here because the dict cannot be touched once the GIL is released.
      if (periods.contains(key)) {
        for (const py::handle entry : periods[key]) {
          const auto e = entry.cast<py::tuple>();
          PeriodEntry p;
          // An entry is read by position as (period, epoch, band), with None for an unset epoch.
          p.period = e[0].cast<double>();
          p.epoch = e[1].cast<std::optional<double>>();
          p.band = e[2].cast<std::string>();
          object.entries.push_back(std::move(p));
        }
      }
      order.push_back(std::move(object));
    }
    TimeSeriesRow row;
    row.time = t.values()[i];
    row.mag = m.values()[i];
    // A reader gives no error where the field is not a number.
    if (errors && !std::isnan(errors->values()[i])) row.mag_err = errors->values()[i];
    if (band) row.band = (*band)[i];
    // Counted within the object and not over the partition: for A, B, A the lines are 1, 1 and 2.
    // It must be taken before the row is added.
    row.line = static_cast<long>(order[at->second].rows->rows.size()) + 1;
    order[at->second].rows->rows.push_back(std::move(row));
  }
  // One result in plain C++ types, so that it can be filled without the GIL and turned into a
  // tuple later.
  struct Piece {
    std::size_t first;
    std::size_t run;
    std::string object;
    std::optional<std::string> text, fault;
  };
  std::vector<Piece> pieces;
  {
    // Held over the whole loop, so the GIL is given up once for the partition and not for every
    // run. Nothing inside may use a Python object.
    const py::gil_scoped_release release;
    for (const Object& object : order) {
      if (object.entries.empty()) {
        // Such an object still gets a piece, with neither text nor fault, so the caller can see
        // that it was there and had no period.
        pieces.push_back({object.first, 0, object.rows->object, std::nullopt, std::nullopt});
        continue;
      }
      for (std::size_t r = 0; r < object.entries.size(); ++r) {
        BatchRun run;
        run.object = object.rows->object;
        run.band = object.entries[r].band;
        FoldSettings fold;
        fold.period = object.entries[r].period;
        fold.epoch = object.entries[r].epoch;
        run.fold = fold;
        // All runs of an object share its rows through the pointer; none of them copies the rows.
        run.rows = object.rows;
        RunOutput output = bins_table_output(settings, run, table);
        Piece piece{object.first, r, run.object, std::nullopt, std::nullopt};
        // A failed run is recorded and the loop goes on. Exactly one of text and fault is set for
        // a run that was tried.
        if (output.error) {
          piece.fault = "error " + std::to_string(static_cast<int>(output.error->number())) + ": " +
                        output.error->what();
        } else {
          piece.text = std::move(output.text);
        }
        pieces.push_back(std::move(piece));
      }
    }
  }
  py::list out;
  // The GIL is back. The results are ordered by each object's first row and then by its entry in
  // the periods table.
  for (Piece& p : pieces) {
    out.append(py::make_tuple(p.first, p.run, p.object,
                              p.text ? py::object(py::str(*p.text)) : py::object(py::none()),
                              p.fault ? py::object(py::str(*p.fault)) : py::object(py::none())));
  }
  return out;
}

constexpr const char* plan_doc = R"(Plans a batch as tessivar-cli batch does.

files: the inputs, in order. periods: the path of a periods table (a CSV with
the columns object, period and optionally epoch and band). group_by: every
file is a table of many objects and this column (a name or a 1-based number)
names each row's object. format: "listing", "csv" or "json" (the outputs'
extension). period, epoch, time, mag, band_column, band, delimiter: the
command line's time-series options. threads: the grouped tables read at once
(0, the default: the CPUs this process may use).

Returns a dict: "runs", a list of BatchRun (picklable, to send to workers);
"skipped", "failed" and "warnings", lists of (input, text) with the texts the
command line prints after the input's name. Raises tessivar.Error or OSError
for a periods table that cannot be read.)";

constexpr const char* output_doc = R"(One batch run's output: the bytes tessivar-cli prints for it.

limits: "classic" or "none", as --no-limits.
bin_width, bins, weighted: a time series' bins, as --bin-width, --bins and
--weighted (see tessivar.bin); a phased file's run keeps the classic bins.
directory: where a relative input is opened from (the planner's working
folder, for a worker started elsewhere); the output still names it as given.
The GIL is released while it runs. Rows skipped from a time series are
reported with a SkippedRowsWarning, with the command line's text. Raises tessivar.Error or OSError with the
command line's message when the run fails.)";

}  // namespace

void bind_batch(py::module_& m) {
  py::class_<BatchRun>(m, "BatchRun", "One run of a batch; see batch_plan().")
      .def_property_readonly(
          "input", [](const BatchRun& run) { return name_text(run.input); },
          "The file read (for an object of a table: the table).")
      .def_property_readonly("object", [](const BatchRun& run) { return name_text(run.object); })
      .def_property_readonly(
          "band", [](const BatchRun& run) { return name_text(run.band); },
          "The periods table's band; empty for every band.")
      .def_property_readonly(
          "output", [](const BatchRun& run) { return name_text(run.output); },
          "The output's file name, without a folder.")
      .def_property_readonly(
          "grouped", [](const BatchRun& run) { return run.rows != nullptr; },
          "Whether the run is one object of a grouped table (its rows travel with it).")
      .def_property_readonly("prefix", &batch_run_prefix,
                             "What the run's messages start with, as the command line's do.")
      .def("__repr__",
           [](const BatchRun& run) {
             // Through name_text, because a repr must be a str and the file names need not be
             // UTF-8.
             return name_text("<tessivar.BatchRun " + run.input + " -> " + run.output + ">");
           })
      .def(py::pickle([](const BatchRun& run) { return run_state(run); },
                      [](const py::tuple& state) { return run_from(state); }));
  // pickle stores a class by its module and name, so a worker looks for tessivar.BatchRun when it
  // loads a run. The tessivar package has to offer the class under that name.
  m.attr("BatchRun").attr("__module__") = "tessivar";
  m.def("usable_cpus", &usable_cpus,
        "The threads this process can keep busy: the CPUs of its affinity mask (taskset, a\n"
        "cpuset), fewer where its cgroup's CPU quota allows fewer; at least 1.");
  // Everything after files must be passed by name. The names here are given in the order of the
  // C++ parameters and have to stay in step with them.
  m.def("batch_plan", &batch_plan, py::arg("files"), py::kw_only(), py::arg("periods") = py::none(),
        py::arg("group_by") = py::none(), py::arg("format") = "listing",
        py::arg("period") = py::none(), py::arg("epoch") = py::none(), py::arg("time") = py::none(),
        py::arg("mag") = py::none(), py::arg("band_column") = py::none(),
        py::arg("band") = py::none(), py::arg("delimiter") = py::none(), py::arg("threads") = 0u,
        plan_doc);
  m.def(
      "batch_summary",
      [](std::size_t done, std::size_t failed, std::size_t skipped, double seconds,
         std::size_t not_run) {
        // Filled field by field because the counts of the runs come from the caller, which may
        // have spread them over several workers.
        BatchTally tally;
        tally.done = done;
        tally.failed = failed;
        tally.skipped = skipped;
        tally.not_run = not_run;
        return tally.summary(seconds);
      },
      py::arg("done"), py::arg("failed"), py::arg("skipped"), py::arg("seconds"),
      py::arg("not_run") = 0, "The command line's last line of a batch, after its prefix.");
  // Names as the command line's messages quote and show them.
  m.def(
      "quoted_name", [](const std::string& name) { return quoted_name(name); }, py::arg("name"));
  m.def(
      "shown_name", [](const std::string& name) { return shown_name(name); }, py::arg("name"));
  m.def("period_table_rows", &period_rows, py::arg("object"), py::arg("time"), py::arg("mag"),
        py::arg("mag_err") = py::none(), py::arg("band") = py::none(), py::kw_only(),
        py::arg("bands") = "one", py::arg("band_kept") = py::none(), py::arg("method") = "ls",
        py::arg("min_period") = py::none(), py::arg("max_period") = py::none(),
        py::arg("oversample") = 10.0, py::arg("format") = "csv",
        "One object's rows of tessivar-cli batch-period's table, byte for byte. bands: "
        "\"one\", \"all\" or \"each\" (--all-bands, --each-band); band_kept: --band.");
  m.def("bins_table_rows", &bins_rows, py::arg("object"), py::arg("time"), py::arg("mag"),
        py::arg("band") = py::none(), py::kw_only(), py::arg("period"),
        py::arg("epoch") = py::none(), py::arg("run_band") = "", py::arg("range") = "1.0",
        py::arg("limits") = "classic", py::arg("format") = "csv", py::arg("input") = "",
        py::arg("mag_err") = py::none(), py::arg("bin_width") = py::none(),
        py::arg("bins") = py::none(), py::arg("weighted") = false,
        "One object's rows of tessivar-cli batch --table's table, byte for byte. run_band: "
        "the periods table's band (empty: every band).");
  m.def("bins_table_partition", &bins_partition, py::arg("objects"), py::arg("time"),
        py::arg("mag"), py::arg("band") = py::none(), py::kw_only(), py::arg("periods"),
        py::arg("range") = "1.0", py::arg("limits") = "classic", py::arg("format") = "csv",
        py::arg("mag_err") = py::none(), py::arg("bin_width") = py::none(),
        py::arg("bins") = py::none(), py::arg("weighted") = false,
        "Many objects' rows of tessivar-cli batch --table's table at once; see batch.cpp.");
  m.def(
      "table_header",
      [](const std::string& kind, const std::string& format) {
        // The format is checked before the kind, so a call with both wrong reports the format.
        const TableFormat f = table_format(format);
        if (kind == "periods") return period_table_header(f);
        if (kind == "bins") return bins_table_header(f);
        throw_error("kind must be \"periods\" or \"bins\", not \"" + kind + "\"");
      },
      py::arg("kind"), py::arg("format") = "csv", "The header line of a batch's table (CSV).");
  m.def(
      "read_periods_table",
      [](const py::object& path) {
        const std::string name = file_system_path(path);
        std::vector<PeriodEntry> entries;
        try {
          entries = read_periods_table(name);
        } catch (const RunError& error) {
          throw_run_error(error);
        }
        py::list out;
        for (const PeriodEntry& e : entries) {
          // One flat tuple for each row, object first. bins_table_partition wants a different
          // shape: a dict keyed by object whose entries are (period, epoch, band).
          out.append(py::make_tuple(e.object, e.period, e.epoch, e.band, e.line));
        }
        return out;
      },
      py::arg("path"), "A periods table's rows: (object, period, epoch, band, line).");
  py::class_<TableWriter>(m, "_TableWriter")
      .def(py::init([](const py::object& path) {
             // Made on the heap and handed over to Python, so TableWriter needs no copy or move
             // constructor.
             return std::make_unique<TableWriter>(file_system_path(path));
           }),
           py::arg("path"))
      .def("write", &TableWriter::write, py::arg("text"))
      .def("commit", &TableWriter::commit);
  m.def(
      "_write_output",
      [](const py::object& path, const py::bytes& bytes) {
        const std::string name = file_system_path(path);
        // A copy of the bytes, taken under the GIL, so the write below does not depend on the
        // Python object.
        const std::string text = bytes;
        std::optional<FileFault> fault;
        {
          // A batch output's name comes from the data: a link there is
          // replaced, not followed; thousands are written, none flushed alone.
          const py::gil_scoped_release release;
          fault = write_whole_file(
              name, text, {.special = SpecialFile::refuse, .sync = false, .follow_links = false});
        }
        // Raised after the inner block, when the GIL is held again.
        if (fault) raise_file_fault(name, *fault);
      },
      py::arg("path"), py::arg("bytes"), "A batch output written as the command line writes one.");
  m.def("batch_output", &batch_output, py::arg("run"), py::kw_only(), py::arg("range") = "1.0",
        py::arg("echo") = false, py::arg("format") = "listing", py::arg("limits") = "classic",
        py::arg("directory") = py::none(), py::arg("bin_width") = py::none(),
        py::arg("bins") = py::none(), py::arg("weighted") = false, output_doc);
}

}  // namespace tessivar::python
