// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Time series: the time-series reader and the fold formula.
#include <Python.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/options/settings.h"
#include "analysis/run_error.h"
#include "analysis/series/fold.h"
#include "analysis/series/time_series.h"
#include "python/arrays.h"
#include "python/bindings.h"
#include "python/errors.h"
#include "python/series.h"

namespace tessivar::python {

std::optional<std::string> column_choice(const py::handle& column, const char* what) {
  if (column.is_none()) return std::nullopt;
  if (py::isinstance<py::bool_>(column)) {
    throw_error(std::string(what) + " must be a column name or a 1-based column number");
  }
  if (py::isinstance<py::int_>(column)) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(column.ptr(), &overflow);
    if (number == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    // Past a long long, the number is still shown whole rather than a cast's failure.
    if (overflow != 0 || number < 1) {
      throw_error(std::string(what) + " is a 1-based column number, not " +
                  std::string(py::str(column)));
    }
    return std::to_string(number);
  }
  if (py::isinstance<py::str>(column) || py::isinstance<py::bytes>(column))
    return name_bytes(column, what);
  throw_error(std::string(what) + " must be a column name or a 1-based column number, not " +
              std::string(py::str(py::type::of(column).attr("__name__"))));
}

std::optional<char> delimiter_choice(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return delimiter_setting("delimiter", *text);
}

namespace {

py::tuple read_time_series(py::object path_object, py::object time, py::object mag, py::object band,
                           py::object band_column, const std::optional<std::string>& delimiter) {
  const std::string path = file_system_path(path_object);
  TimeSeriesOptions options;
  options.time_column = column_choice(time, "time");
  options.mag_column = column_choice(mag, "mag");
  options.band_column = column_choice(band_column, "band_column");
  if (!band.is_none()) options.band = name_bytes(band, "band");
  options.delimiter = delimiter_choice(delimiter);

  std::vector<double> times;
  std::vector<double> mags;
  TimeSeries series;
  try {
    const py::gil_scoped_release release;
    series = tessivar::read_time_series(path, options);
    times.reserve(series.rows.size());
    mags.reserve(series.rows.size());
    for (const TimeSeriesRow& row : series.rows) {
      times.push_back(row.time);
      mags.push_back(row.mag);
    }
    series.rows = {};
  } catch (const RunError& error) {
    throw_run_error(error);
  }
  const std::string warning = skipped_rows_warning(series.skipped_count, series.first_skipped_line);
  if (!warning.empty()) {
    const py::object category = py::module_::import("tessivar._native").attr("SkippedRowsWarning");
    if (PyErr_WarnEx(category.ptr(), warning.c_str(), 1) != 0) throw py::error_already_set();
  }
  return py::make_tuple(to_numpy(std::move(times)), to_numpy(std::move(mags)));
}

py::array_t<double> fold(py::object time_object, double period, std::optional<double> epoch) {
  period_setting("period", period);
  if (epoch) time_setting("epoch", *epoch);
  const InputArray time(time_object, "time");
  const std::span<const double> t = time.values();
  std::vector<double> phase(t.size());
  std::size_t bad = t.size();
  {
    const py::gil_scoped_release release;
    const double e = epoch ? *epoch : (t.empty() ? 0.0 : t[0]);
    for (std::size_t i = 0; i < t.size(); ++i) {
      phase[i] = fold_phase(t[i], period, e);
      if (std::isnan(phase[i])) {
        bad = i;
        break;
      }
    }
  }
  if (bad < t.size()) {
    throw_error("time[" + std::to_string(bad) + "] is " + std::string(py::str(py::float_(t[bad]))) +
                ": every time must be finite and near enough the epoch to fold");
  }
  return to_numpy(std::move(phase));
}

constexpr const char* read_time_series_doc =
    R"(Reads a time series: a CSV export with a header row, or a table with '#' comments.

The command line's time-series reader: comment and blank lines skipped, the
delimiter found from the first line unless given, double-quoted fields as
CSV quotes them, a first line without numbers naming the columns.

time, mag, band_column: a column's header name (case-insensitive) or its
    1-based number. By default time is the first column named time, t, jd,
    hjd, bjd, mjd, bjd_tdb or hjd_utc (else column 1), mag the first named
    mag, magnitude or vmag (else column 2), the band the first named band,
    filter or passband.
band: keep only the rows whose band field is exactly this.
delimiter: ",", ";", "\t" or " " (runs of blanks), or comma, semicolon,
    tab, space.

Returns (time, mag), two float64 numpy arrays in file order. Rows whose
magnitude is not a number (<14.2, empty, NA) are skipped and reported with a
SkippedRowsWarning. Raises tessivar.Error with the command line's message
for a bad time, a short row, an unknown column, a band filter that keeps
nothing; OSError when the file cannot be opened or read.)";

constexpr const char* fold_doc = R"(Phases of observation times: the command line's fold.

phase = x - floor(x) with x = (time - epoch) / period in double precision, in
[0, 1); a result that rounds to 1.0 is 0.0.

time: a one-dimensional float array-like (days), finite values.
period: days, finite and above 0.
epoch: the time of phase 0; by default the first time, as the command line
    takes the first observation kept.

Returns a float64 numpy array as long as time. The GIL is released while it
computes.)";

}  // namespace

void bind_series(py::module_& m) {
  PyObject* warning = PyErr_NewExceptionWithDoc(
      "tessivar.SkippedRowsWarning",
      "Rows of a time series were skipped: their magnitude is not a number\n"
      "(a fainter-than value such as <14.2, an empty field, NA).",
      PyExc_UserWarning, nullptr);
  if (warning == nullptr) throw py::error_already_set();
  m.add_object("SkippedRowsWarning", py::reinterpret_steal<py::object>(warning));

  m.def("read_time_series", &read_time_series, py::arg("path"), py::arg("time") = py::none(),
        py::arg("mag") = py::none(), py::arg("band") = py::none(),
        py::arg("band_column") = py::none(), py::arg("delimiter") = py::none(),
        read_time_series_doc);
  m.def("fold", &fold, py::arg("time"), py::arg("period"), py::arg("epoch") = py::none(), fold_doc);
}

}  // namespace tessivar::python
