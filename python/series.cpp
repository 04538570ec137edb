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

#include "analysis/fourier/clipping.h"
#include "analysis/options/settings.h"
#include "analysis/run_error.h"
#include "analysis/series/flux.h"
#include "analysis/series/fold.h"
#include "analysis/series/time_series.h"
#include "analysis/series/time_system.h"
#include "python/arrays.h"
#include "python/bindings.h"
#include "python/errors.h"
#include "python/series.h"

namespace tessivar::python {

// Turns Python arguments into reader options, runs the time-series reader or the fold arithmetic,
// and hands the results back as numpy arrays, tuples and dicts. Arguments are checked and
// converted first, with the GIL held; the file reading and the fold loop then run with it
// released, so no Python object may be touched inside those blocks. A RunError from the reader is
// caught outside the released block and passed on as a Python error. The two choice functions at
// the top serve the readers below them. bind_series registers the warning class that
// read_time_series later looks up by name.
std::optional<std::string> column_choice(const py::handle& column, const char* what) {
  if (column.is_none()) return std::nullopt;
  // Python's bool is a subclass of int, so this test must come before the integer one: otherwise
  // True would be taken as column 1.
  if (py::isinstance<py::bool_>(column)) {
    throw_error(std::string(what) + " must be a column name or a 1-based column number");
  }
  if (py::isinstance<py::int_>(column)) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(column.ptr(), &overflow);
    // -1 is both a possible value and the call's error mark, so only a pending Python error tells
    // them apart. A plain -1 goes on to the range test below.
    if (number == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
    // Past a long long, the number is still shown whole rather than a cast's failure.
    if (overflow != 0 || number < 1) {
      // For 2**70 the call sets overflow and no Python error, so number alone would not show the
      // true value; the message formats the Python object itself instead.
      throw_error(std::string(what) + " is a 1-based column number, not " +
                  std::string(py::str(column)));
    }
    // Column 3 leaves as the text "3", so a number and a header name share one option type.
    return std::to_string(number);
  }
  if (py::isinstance<py::str>(column) || py::isinstance<py::bytes>(column))
    return name_bytes(column, what);
  // Names the type and not the value: 2.0 is refused with "float" in the message, even though it
  // equals a whole number.
  throw_error(std::string(what) + " must be a column name or a 1-based column number, not " +
              std::string(py::str(py::type::of(column).attr("__name__"))));
}

// No text stays an empty option, which leaves the delimiter for the reader to find.
std::optional<char> delimiter_choice(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return delimiter_setting("delimiter", *text);
}

namespace {

// Copies the arguments into options, reads the file, splits the kept rows into two parallel
// vectors and warns about skipped ones. A None argument leaves its option empty, so the reader's
// own default applies.
py::tuple read_time_series(py::object path_object, py::object time, py::object mag, py::object band,
                           py::object band_column, const std::optional<std::string>& delimiter,
                           bool keep_flagged) {
  const std::string path = file_system_path(path_object);
  TimeSeriesOptions options;
  options.time_column = column_choice(time, "time");
  options.mag_column = column_choice(mag, "mag");
  options.band_column = column_choice(band_column, "band_column");
  if (!band.is_none()) options.band = name_bytes(band, "band");
  options.delimiter = delimiter_choice(delimiter);
  options.keep_flagged = keep_flagged;

  std::vector<double> times;
  std::vector<double> mags;
  TimeSeries series;
  try {
    // The GIL is taken back when this object goes out of scope, also when the reader throws, and
    // that happens before the catch body runs. throw_run_error can therefore raise a Python
    // exception.
    const py::gil_scoped_release release;
    series = tessivar::read_time_series(path, options);
    times.reserve(series.rows.size());
    mags.reserve(series.rows.size());
    for (const TimeSeriesRow& row : series.rows) {
      times.push_back(row.time);
      mags.push_back(row.mag);
    }
    // Both columns are copied by now, so the rows can go; the skipped and flagged counts held
    // beside them in series are still needed for the warnings below.
    series.rows = {};
  } catch (const RunError& error) {
    throw_run_error(error);
  }
  // Looked up by name at each call, so the attribute that bind_series adds must keep this exact
  // name.
  const py::object category = py::module_::import("tessivar._native").attr("SkippedRowsWarning");
  for (const std::string& warning :
       {skipped_rows_warning(series.skipped_count, series.first_skipped_line),
        flagged_rows_warning(series.flagged, "keep_flagged=True")}) {
    // An empty text means there is nothing to report. A nonzero return means the user's warning
    // filter turned the warning into an exception; that exception is already set, so it is passed
    // on and the arrays are dropped.
    if (!warning.empty() && PyErr_WarnEx(category.ptr(), warning.c_str(), 1) != 0)
      throw py::error_already_set();
  }
  return py::make_tuple(to_numpy(std::move(times)), to_numpy(std::move(mags)));
}

// Every column a time series gives, for tessivar.load(): the rows of every
// band (the object keeps them apart), errors as NaN where a row has none.
py::dict load_columns(py::object path_object, py::object time, py::object mag, py::object mag_err,
                      py::object band_column, const std::optional<std::string>& band,
                      py::object flux, py::object flux_err, double zero_point,
                      const std::optional<std::string>& time_format,
                      const std::optional<std::string>& ra, const std::optional<std::string>& dec,
                      bool to_bjd, const std::string& decimal,
                      const std::optional<std::string>& delimiter, py::object exclude,
                      bool keep_flagged, const std::optional<std::string>& quality,
                      const std::optional<double>& detrend, const std::string& detrend_filter,
                      const std::optional<int>& detrend_poly, std::optional<double> clip,
                      py::object offsets_by, std::optional<double> period,
                      std::optional<double> epoch) {
  const std::string path = file_system_path(path_object);
  TimeSeriesOptions options;
  if (!exclude.is_none()) options.exclude_file = file_system_path(exclude);
  // Written as a negated condition so that NaN fails too: NaN > 0 is false, which makes the whole
  // test true. Infinity passes the first half and is stopped by isfinite.
  if (clip && !(*clip > 0 && std::isfinite(*clip)))
    throw_error("clip must be a number of sigmas above 0");
  // Called for their checks alone; the values stored in options below are the arguments as given.
  if (period) period_setting("period", *period);
  if (epoch) time_setting("epoch", *epoch);
  options.clip = clip;
  options.offsets_by = column_choice(offsets_by, "offsets_by");
  options.model_period = period;
  options.model_epoch = epoch;
  use_series_cleaner(options);
  options.quality = quality;
  // Checked even when detrend is None, so a misspelled filter is reported whether or not it would
  // be used.
  if (detrend_filter != "biweight" && detrend_filter != "median")
    throw_error("detrend_filter must be \"biweight\" or \"median\", not \"" + detrend_filter +
                "\"");
  // The filter becomes a flag, true for "median". The test above leaves "biweight" as the sole
  // meaning of false; a third filter would need more than this bool.
  options.detrend = {detrend, detrend_filter == "median", detrend_poly};
  options.time_column = column_choice(time, "time");
  options.mag_column = column_choice(mag, "mag");
  options.mag_err_column = column_choice(mag_err, "mag_err");
  options.band_column = column_choice(band_column, "band_column");
  options.band = band;
  options.flux_column = column_choice(flux, "flux");
  options.flux_err_column = column_choice(flux_err, "flux_err");
  options.zero_point = zero_point;
  options.delimiter = delimiter_choice(delimiter);
  // read_time_series leaves this at its default. Here the rows of different bands may come back
  // together, because each row's band is returned beside it.
  options.mixed_bands = true;
  options.keep_flagged = keep_flagged;
  if (decimal != "point" && decimal != "comma")
    throw_error("decimal must be \"point\" or \"comma\", not \"" + decimal + "\"");
  // As with the filter, the test above makes false mean "point" and nothing else.
  options.decimal_comma = decimal == "comma";
  if (time_format) {
    // An unknown name gives an empty option, the same state as no format given, so it has to be
    // refused here or it would pass unnoticed.
    options.time_format = parse_time_kind(*time_format);
    if (!options.time_format)
      throw_error("time_format must be jd, mjd, rjd, hjd, bjd, btjd or bkjd, not \"" +
                  *time_format + "\"");
  }
  if (to_bjd) {
    // A missing coordinate and one that cannot be parsed both end as nullopt, so a single test and
    // a single message cover the two cases.
    const auto r = ra ? parse_right_ascension(*ra) : std::nullopt;
    const auto d = dec ? parse_declination(*dec) : std::nullopt;
    if (!r || !d)
      throw_error(
          "to_bjd needs ra (degrees, or hours as \"13:25:27.6\") and dec (degrees, or "
          "\"-43:01:08.8\")");
    options.to_bjd = SkyPosition{*r, *d};
  } else if (ra || dec) {
    // A position without to_bjd would have no effect on the times, so it is refused rather than
    // ignored.
    throw_error("ra and dec serve to_bjd=True, which is not given");
  }

  TimeSeries series;
  try {
    // The release covers the reading alone. The loop after it appends to a Python list and
    // therefore needs the GIL back.
    const py::gil_scoped_release release;
    series = tessivar::read_time_series(path, options);
  } catch (const RunError& error) {
    throw_run_error(error);
  }
  std::vector<double> t, m, e;
  py::list bands;
  // Decided by the column and not by its values: a file with an error column but no usable entry
  // gives an array of NaN, a file without the column gives None.
  bool any_error = !series.mag_err_column.empty();
  for (const TimeSeriesRow& row : series.rows) {
    t.push_back(row.time);
    m.push_back(row.mag);
    // NaN fills the gaps so that e stays as long as t and m, and index i means the same row in all
    // three.
    e.push_back(row.mag_err.value_or(NAN));
    if (!series.band_column.empty()) bands.append(py::str(row.band));
  }
  py::dict out;
  out["time"] = to_numpy(std::move(t));
  out["mag"] = to_numpy(std::move(m));
  // Both branches are made py::object because the conditional operator needs one common type.
  out["mag_err"] = any_error ? py::object(to_numpy(std::move(e))) : py::none();
  out["band"] = series.band_column.empty() ? py::object(py::none()) : py::object(bands);
  // The reader marks a column it did not use with an empty name; Python gets None for it.
  const auto name = [](const std::string& n) {
    return n.empty() ? py::object(py::none()) : py::object(py::str(n));
  };
  out["time_column"] = name(series.time_column);
  out["mag_column"] = name(series.mag_column);
  out["mag_err_column"] = name(series.mag_err_column);
  out["band_column"] = name(series.band_column);
  out["time_system"] = series.time_system;
  out["from_flux"] = series.from_flux;
  out["skipped_count"] = series.skipped_count;
  out["clipped_lines"] = series.provenance.clipped_lines;
  py::list offsets;
  for (const GroupOffset& g : series.provenance.offsets) {
    py::dict one;
    one["band"] = g.band;
    one["group"] = g.group;
    one["offset"] = g.offset;
    // The reference group has no error of its own to report, so it gets None rather than a number
    // that could be taken for a measured one.
    one["error"] = g.reference ? py::object(py::none()) : py::object(py::float_(g.error));
    one["rows"] = g.rows;
    one["reference"] = g.reference;
    offsets.append(one);
  }
  out["offsets"] = offsets;
  out["first_skipped_line"] = series.first_skipped_line;
  // Both warning texts go into the dict, empty or not, and no Python warning is raised here; that
  // is left to the caller, unlike in read_time_series.
  out["skipped_warning"] =
      skipped_rows_warning(series.skipped_count, series.first_skipped_line, series.from_flux);
  out["flagged_count"] = series.flagged.count;
  out["flagged_warning"] = flagged_rows_warning(series.flagged, "keep_flagged=True");
  return out;
}

// Fluxes to magnitudes exactly as the reader converts them: NaN where there is none.
py::tuple flux_to_mag(py::object flux_object, py::object flux_err_object, double zero_point) {
  const InputArray flux(flux_object, "flux");
  // Optional because an InputArray is built from an object straight away, and None must not reach
  // it.
  std::optional<InputArray> flux_err;
  if (!flux_err_object.is_none()) flux_err.emplace(flux_err_object, "flux_err");
  const std::span<const double> f = flux.values();
  // Must come before the error loop, which indexes flux_err with positions taken from flux.
  if (flux_err && flux_err->size() != f.size()) throw_error("flux and flux_err differ in length");
  std::vector<double> m(f.size()), e;
  for (std::size_t i = 0; i < f.size(); ++i) m[i] = flux_magnitude(f[i], zero_point).value_or(NAN);
  if (flux_err) {
    e.resize(f.size());
    for (std::size_t i = 0; i < f.size(); ++i)
      e[i] = flux_magnitude_error(f[i], flux_err->values()[i]).value_or(NAN);
  }
  // m and e are moved from here, so neither may be used after this statement. Without flux_err, e
  // was never filled and None is returned in its place.
  return py::make_tuple(to_numpy(std::move(m)),
                        flux_err ? py::object(to_numpy(std::move(e))) : py::object(py::none()));
}

// Checks period and epoch before converting the array, then folds each time on its own. With times
// 10 and 10.75, period 0.5 and no epoch, the first time is the epoch: x is 0 and 1.5, the phases 0
// and 0.5.
py::array_t<double> fold(py::object time_object, double period, std::optional<double> epoch) {
  period_setting("period", period);
  if (epoch) time_setting("epoch", *epoch);
  const InputArray time(time_object, "time");
  const std::span<const double> t = time.values();
  std::vector<double> phase(t.size());
  // One past the last index stands for "no bad time", which is also right for an empty array.
  std::size_t bad = t.size();
  {
    const py::gil_scoped_release release;
    // t[0] may be read only when there is one. For an empty array the 0.0 is never used, as the
    // loop does not run.
    const double e = epoch ? *epoch : (t.empty() ? 0.0 : t[0]);
    for (std::size_t i = 0; i < t.size(); ++i) {
      phase[i] = fold_phase(t[i], period, e);
      // NaN is the sign of a time that cannot be folded. Just its index is kept, because building
      // the message needs Python objects and the GIL is not held here.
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
    mag, magnitude or vmag (else column 2, of a file without a header or of
    two or three columns), the band the first named band, filter or
    passband.
band: keep only the rows whose band field is exactly this.
delimiter: ",", ";", "\t" or " " (runs of blanks), or comma, semicolon,
    tab, space.
keep_flagged: keep the rows whose quality flag (a column named quality or
    ending in _quality) is not 0; by default they are skipped.

Returns (time, mag), two float64 numpy arrays in file order. Rows whose
magnitude is not a number (<14.2, empty, NA) or whose quality flag is set
are skipped and reported with a SkippedRowsWarning. Raises tessivar.Error
with the command line's message for a bad time, a short row or one longer
than the header, an unknown column, a band filter that keeps nothing;
OSError when the file cannot be opened or read.)";

// With period 2 and epoch 10, time 9.5 gives x = -0.25, whose floor is -1, so the phase is 0.75:
// times before the epoch also land in [0, 1).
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
      "(a fainter-than value such as <14.2, an empty field, NA), or their\n"
      "quality flag is not 0.",
      PyExc_UserWarning, nullptr);
  if (warning == nullptr) throw py::error_already_set();
  // The call above returned a new reference; stealing it hands over ownership without a second
  // count, which would never be released.
  m.add_object("SkippedRowsWarning", py::reinterpret_steal<py::object>(warning));

  m.def("read_time_series", &read_time_series, py::arg("path"), py::arg("time") = py::none(),
        py::arg("mag") = py::none(), py::arg("band") = py::none(),
        py::arg("band_column") = py::none(), py::arg("delimiter") = py::none(),
        py::arg("keep_flagged") = false, read_time_series_doc);
  m.def("fold", &fold, py::arg("time"), py::arg("period"), py::arg("epoch") = py::none(), fold_doc);
  // The names are matched to load_columns by position alone. Swapping two of the same type, such
  // as ra and dec, would still compile and would mix up the arguments, so both lists must change
  // together.
  m.def("_load_columns", &load_columns, py::arg("path"), py::arg("time") = py::none(),
        py::arg("mag") = py::none(), py::arg("mag_err") = py::none(),
        py::arg("band_column") = py::none(), py::arg("band") = py::none(),
        py::arg("flux") = py::none(), py::arg("flux_err") = py::none(), py::arg("zero_point") = 0.0,
        py::arg("time_format") = py::none(), py::arg("ra") = py::none(),
        py::arg("dec") = py::none(), py::arg("to_bjd") = false, py::arg("decimal") = "point",
        py::arg("delimiter") = py::none(), py::arg("exclude") = py::none(),
        py::arg("keep_flagged") = false, py::arg("quality") = py::none(),
        py::arg("detrend") = py::none(), py::arg("detrend_filter") = "biweight",
        py::arg("detrend_poly") = py::none(), py::arg("clip") = py::none(),
        py::arg("offsets_by") = py::none(), py::arg("period") = py::none(),
        py::arg("epoch") = py::none());
  // The zero point defaults to 0.0 here and in _load_columns, so the two convert alike when it is
  // not given.
  m.def("_flux_to_mag", &flux_to_mag, py::arg("flux"), py::arg("flux_err") = py::none(),
        py::arg("zero_point") = 0.0);
}

}  // namespace tessivar::python
