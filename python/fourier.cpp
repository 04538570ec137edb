// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The Fourier fit, prewhitening and O - C over arrays: the command line's fit,
// prewhiten and oc commands.
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/fourier/clipping.h"
#include "analysis/fourier/fourier_fit.h"
#include "analysis/fourier/fourier_output.h"
#include "analysis/fourier/oc.h"
#include "analysis/fourier/prewhitening.h"
#include "analysis/run_error.h"
#include "python/arrays.h"
#include "python/bindings.h"
#include "python/errors.h"

namespace tessivar::python {
namespace {

// Turns Python array-likes into vectors, runs an analysis on them and hands the outcome back as a
// namespace. The three entry points follow one path: copy the inputs, check the options while the
// GIL is held, compute with the GIL released, then spread the result into a dict. A RunError is
// caught after the GIL has been taken back and goes to throw_run_error. The fit can also put a
// cleaning pass first, which drops clipped rows and subtracts group offsets, so its residuals may
// be fewer than the input rows. An empty mag_err vector stands for no errors.
struct Arrays {
  std::vector<double> time, mag, mag_err;
};

// Copies the values out, because the InputArray objects end with this function while the vectors
// must last through a computation that runs without the GIL. It handles Python objects, so it must
// be called with the GIL held. None for mag_err leaves that vector empty.
Arrays arrays(const py::object& time_object, const py::object& mag_object,
              const py::object& mag_err_object) {
  const InputArray time(time_object, "time");
  const InputArray mag(mag_object, "mag");
  Arrays out;
  out.time.assign(time.values().begin(), time.values().end());
  out.mag.assign(mag.values().begin(), mag.values().end());
  if (!mag_err_object.is_none()) {
    const InputArray mag_err(mag_err_object, "mag_err");
    out.mag_err.assign(mag_err.values().begin(), mag_err.values().end());
  }
  return out;
}

// Results are plain namespaces of floats and numpy arrays.
py::object namespace_of(const py::dict& fields) {
  // The dict is unpacked as keyword arguments, so its keys must be strings, and a key that was not
  // set is a missing attribute rather than a None.
  return py::module_::import("types").attr("SimpleNamespace")(**fields);
}

// None becomes 0, which cannot be confused with a count from the caller, since least is 1 or 3 in
// the calls here. For the fit's nterms that 0 carries the request for an automatic choice. The
// comparison comes before the cast because a negative long would wrap to a huge size_t. With least
// 3, a min_points of 2 raises "min_points must be at least 3, not 2".
std::size_t whole(const std::optional<long>& value, const char* what, long least) {
  if (!value) return 0;
  if (*value < least)
    throw_error(std::string(what) + " must be at least " + std::to_string(least) + ", not " +
                std::to_string(*value));
  return static_cast<std::size_t>(*value);
}

// The test is a negation so that NaN, for which value > 0 is false, is refused along with zero and
// negatives; isfinite stops infinity. Python formats the number in the message, so -1e-09 is shown
// as such where std::to_string would give -0.000000. That needs the GIL, so this must run before
// the release.
double positive(double value, const char* what) {
  if (!(value > 0 && std::isfinite(value)))
    throw_error(std::string(what) + " must be a number above 0, not " +
                std::string(py::str(py::float_(value))));
  return value;
}

py::object fit(py::object time_object, py::object mag_object, py::object mag_err_object,
               double period, std::optional<double> epoch, std::optional<long> nterms, bool refine,
               std::optional<double> clip, py::object offsets_by) {
  Arrays a = arrays(time_object, mag_object, mag_err_object);
  FourierFitOptions options;
  options.period = period;
  options.epoch = epoch;
  options.nterms = whole(nterms, "nterms", 1);
  options.refine = refine;
  // Clipping and offsets as the reader makes them, a row's index for its line.
  std::vector<TimeSeriesRow> rows;
  // Rows are built just when clipping or offsets are asked for. Otherwise the vector stays empty,
  // and that is what later sends the arrays straight to the fit.
  if (clip || !offsets_by.is_none()) {
    rows.resize(a.time.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      rows[i].time = a.time[i];
      rows[i].mag = i < a.mag.size() ? a.mag[i] : NAN;
      if (!a.mag_err.empty()) rows[i].mag_err = a.mag_err[i];
      rows[i].line = static_cast<long>(i);
    }
    if (!offsets_by.is_none()) {
      const py::sequence labels = offsets_by.cast<py::sequence>();
      if (labels.size() != rows.size())
        throw_error("offsets_by must give one group a row: " + std::to_string(labels.size()) +
                    " for " + std::to_string(rows.size()) + " rows");
      // str() is applied to the label, so the number 3 and the text "3" name the same group, and
      // None becomes the group "None".
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i].group = py::str(labels[i]);
    }
  }
  // Declared outside the try block because the clipped rows and the offsets are read again when
  // the namespace is filled.
  Cleaning cleaning;
  FourierFit f;
  std::vector<double> residuals;
  try {
    // Other Python threads may run until this guard ends. If the block throws, unwinding destroys
    // the guard first, so the handler holds the GIL again when it raises the Python exception.
    // Nothing inside may create or release a Python object; is_none just compares a pointer.
    const py::gil_scoped_release release;
    if (!rows.empty()) {
      CleaningSettings settings;
      settings.clip = clip;
      settings.offsets = !offsets_by.is_none();
      // The cleaning gets the period, epoch and number of harmonics of the final fit, but not
      // refine: rows are judged at the period given, even if the fit then moves it.
      settings.period = period;
      settings.epoch = epoch;
      settings.nterms = options.nterms;
      cleaning = clean_rows(rows, settings);
      Arrays kept;
      for (const TimeSeriesRow& r : rows) {
        // line was set to the row's index above, so this looks up positions in the caller's
        // arrays. With five rows of which index 2 is clipped, kept holds rows 0, 1, 3 and 4, and
        // clipped reports [2].
        if (cleaning.clipped.has_line(r.line)) continue;
        kept.time.push_back(r.time);
        // Taking the offset away puts the groups on one zero point, so that a single mean serves
        // the whole series in the fit.
        kept.mag.push_back(r.mag - cleaning.offset_of(r.band, r.group));
        // Without errors on input no row has one, so kept.mag_err stays empty and the fit is still
        // told that there are none.
        if (r.mag_err) kept.mag_err.push_back(*r.mag_err);
      }
      a = std::move(kept);
    }
    f = fit_fourier(a.time, a.mag, a.mag_err, options);
    residuals = std::move(f.residuals);
  } catch (const RunError& error) {
    throw_run_error(error);
  }
  std::vector<double> amplitude, amplitude_err, phase, phase_err;
  for (const Harmonic& h : f.harmonics) {
    amplitude.push_back(h.amplitude);
    amplitude_err.push_back(h.amplitude_err);
    phase.push_back(h.phase);
    phase_err.push_back(h.phase_err);
  }
  py::dict d;
  // Taken from the fit and not from the argument, since refine may have moved it.
  d["period"] = f.period;
  d["period_err"] = f.refined ? f.period_err : NAN;
  d["refined"] = f.refined;
  d["epoch"] = f.epoch;
  d["nterms"] = f.nterms;
  d["weighted"] = f.weighted;
  d["observations"] = f.observations;
  d["mean"] = f.mean.value;
  d["mean_err"] = f.mean.error;
  d["amplitude"] = to_numpy(std::move(amplitude));
  d["amplitude_err"] = to_numpy(std::move(amplitude_err));
  d["phase"] = to_numpy(std::move(phase));
  d["phase_err"] = to_numpy(std::move(phase_err));
  // A copy is made for to_numpy here, so f.coefficients stays intact, unlike the vectors above,
  // which are moved from and must not be read again.
  d["coefficients"] = to_numpy(std::vector<double>(f.coefficients));
  d["R21"] = f.r21.value;
  d["R21_err"] = f.r21.error;
  d["R31"] = f.r31.value;
  d["R31_err"] = f.r31.error;
  d["phi21"] = f.phi21.value;
  d["phi21_err"] = f.phi21.error;
  d["phi31"] = f.phi31.value;
  d["phi31_err"] = f.phi31.error;
  // Set just when clip was given; without it the namespace has no clipped attribute at all.
  if (clip) d["clipped"] = py::cast(cleaning.clipped.lines);
  if (!offsets_by.is_none()) {
    py::dict offsets;
    // The other groups are measured from the reference, so its offset has no error of its own and
    // shows NaN.
    for (const GroupOffset& g : cleaning.offsets)
      offsets[py::str(g.group)] = py::make_tuple(g.offset, g.reference ? NAN : g.error);
    d["offsets"] = offsets;
  }
  d["peak_to_peak"] = f.peak_to_peak;
  d["epoch_max"] = f.epoch_max.value;
  d["epoch_min"] = f.epoch_min.value;
  // This is the error of epoch_max, although its name does not say so.
  d["epoch_err"] = f.epoch_max.error;
  d["rms"] = f.rms;
  d["residuals"] = to_numpy(std::move(residuals));
  return namespace_of(d);
}

py::object prewhiten_arrays(py::object time_object, py::object mag_object,
                            py::object mag_err_object, long max_frequencies, double snr,
                            double noise_window, std::optional<double> min_period,
                            std::optional<double> max_period, double oversample, unsigned threads) {
  Arrays a = arrays(time_object, mag_object, mag_err_object);
  PrewhitenOptions options;
  options.max_frequencies = whole(max_frequencies, "max_frequencies", 1);
  options.snr = positive(snr, "snr");
  options.noise_window = positive(noise_window, "noise_window");
  // An omitted limit leaves the option at the default of PrewhitenOptions.
  if (min_period) options.min_period = positive(*min_period, "min_period");
  if (max_period) options.max_period = positive(*max_period, "max_period");
  options.oversample = positive(oversample, "oversample");
  options.threads = threads;
  Prewhitening r;
  try {
    const py::gil_scoped_release release;
    r = prewhiten(a.time, a.mag, a.mag_err, options);
  } catch (const RunError& error) {
    throw_run_error(error);
  }
  // These vectors and combination grow together, so index i means the same frequency in all of
  // them.
  std::vector<double> f, fe, amp, ampe, ph, phe, s, noise;
  std::vector<std::string> combination;
  for (const PrewhitenFrequency& x : r.frequencies) {
    f.push_back(x.frequency);
    fe.push_back(x.frequency_err);
    amp.push_back(x.amplitude);
    ampe.push_back(x.amplitude_err);
    ph.push_back(x.phase);
    phe.push_back(x.phase_err);
    s.push_back(x.snr);
    noise.push_back(x.noise);
    combination.push_back(x.combination);
  }
  py::dict d;
  d["frequency"] = to_numpy(std::move(f));
  d["frequency_err"] = to_numpy(std::move(fe));
  d["amplitude"] = to_numpy(std::move(amp));
  d["amplitude_err"] = to_numpy(std::move(ampe));
  d["phase"] = to_numpy(std::move(ph));
  d["phase_err"] = to_numpy(std::move(phe));
  d["snr"] = to_numpy(std::move(s));
  d["noise"] = to_numpy(std::move(noise));
  d["combination"] = combination;
  d["epoch"] = r.epoch;
  d["baseline"] = r.baseline;
  d["mean"] = r.mean;
  d["rms"] = r.rms;
  d["weighted"] = r.weighted;
  d["residuals"] = to_numpy(std::move(r.residuals));
  // A rejected frequency above 0 marks the peak that ended the search. Both branches are wrapped
  // in py::object because a tuple and a none give the conditional operator no common type.
  d["stopped_at"] = r.rejected.frequency > 0
                        ? py::object(py::make_tuple(r.rejected.frequency, r.rejected.snr))
                        : py::object(py::none());
  return namespace_of(d);
}

// An ephemeris that was not fitted becomes None, so users must test for it before reading
// attributes. The flag from the caller decides whether the quadratic terms appear: the linear
// namespace lacks them instead of holding zeros.
py::object ephemeris_namespace(const Ephemeris& e, bool quadratic) {
  if (!e.fitted) return py::none();
  py::dict d;
  d["epoch"] = e.epoch;
  d["epoch_err"] = e.epoch_err;
  d["period"] = e.period;
  d["period_err"] = e.period_err;
  if (quadratic) {
    d["quadratic"] = e.quadratic;
    d["quadratic_err"] = e.quadratic_err;
    d["dpdt"] = e.dpdt;
    d["dpdt_err"] = e.dpdt_err;
  }
  d["chi2"] = e.chi2;
  d["dof"] = e.dof;
  return namespace_of(d);
}

py::object oc_arrays(py::object time_object, py::object mag_object, py::object mag_err_object,
                     double period, double epoch, const std::string& extremum,
                     const std::string& method, std::optional<long> nterms, long min_points,
                     double min_coverage, double season_gap, double kwee_width) {
  Arrays a = arrays(time_object, mag_object, mag_err_object);
  OcOptions options;
  options.period = period;
  options.epoch = epoch;
  // The names are matched exactly, so "Max" is refused, and this happens before the computation
  // starts.
  if (extremum == "max")
    options.extremum = Extremum::max;
  else if (extremum == "min")
    options.extremum = Extremum::min;
  else
    throw_error("extremum must be \"max\" or \"min\", not \"" + extremum + "\"");
  if (method == "auto")
    options.method = OcMethod::automatic;
  else if (method == "cycle")
    options.method = OcMethod::cycle;
  else if (method == "season")
    options.method = OcMethod::season;
  else if (method == "kwee")
    options.method = OcMethod::kwee;
  else
    throw_error("method must be \"auto\", \"cycle\", \"season\" or \"kwee\", not \"" + method +
                "\"");
  options.nterms = whole(nterms, "nterms", 1);
  options.min_points = whole(min_points, "min_points", 3);
  options.min_coverage = positive(min_coverage, "min_coverage");
  options.season_gap = positive(season_gap, "season_gap");
  options.kwee_half_width = positive(kwee_width, "kwee_width");
  OcResult r;
  try {
    const py::gil_scoped_release release;
    r = observed_minus_calculated(a.time, a.mag, a.mag_err, options);
  } catch (const RunError& error) {
    throw_run_error(error);
  }
  std::vector<long> cycle;
  std::vector<long> points;
  std::vector<double> time, time_err, oc, coverage;
  // Collected as a Python list because std::vector<bool> packs its values into bits and has no
  // array of bool to hand to numpy.
  py::list outlier;
  for (const OcPoint& p : r.points) {
    outlier.append(p.outlier);
    cycle.push_back(p.cycle);
    time.push_back(p.time);
    time_err.push_back(p.time_err);
    oc.push_back(p.oc);
    points.push_back(static_cast<long>(p.points));
    coverage.push_back(p.coverage);
  }
  py::dict d;
  d["method"] = std::string(oc_method_name(r.method));
  d["cycle"] = to_numpy(std::move(cycle));
  d["time"] = to_numpy(std::move(time));
  d["time_err"] = to_numpy(std::move(time_err));
  d["oc"] = to_numpy(std::move(oc));
  d["points"] = to_numpy(std::move(points));
  d["coverage"] = to_numpy(std::move(coverage));
  // The dtype is given outright because numpy would turn an empty list into a float64 array; with
  // no points this is still a boolean mask.
  d["outlier"] = py::module_::import("numpy").attr("array")(outlier, py::str("bool"));
  d["linear"] = ephemeris_namespace(r.linear, false);
  d["quadratic"] = ephemeris_namespace(r.quadratic, true);
  d["nterms"] = r.model.nterms;
  return namespace_of(d);
}

// The raw string ends at the first closing parenthesis followed directly by a double quote, so the
// text must not contain that pair.
constexpr const char* fit_doc =
    R"(Fits a truncated Fourier series at one period: the command line's fit command.

m(t) = A0 + sum_k A_k sin(2 pi k (t - epoch) / period + phi_k), k = 1..nterms, the
sine form of Simon & Lee (1981), by weighted least squares (1 / mag_err**2).
nterms: None chooses K from 1 to 10 by the Bayesian information criterion.
refine: also fit the period (Levenberg-Marquardt); period_err is then its error.

Returns a namespace: period, period_err (nan unless refined), epoch, nterms,
mean, mean_err, amplitude, amplitude_err, phase, phase_err (arrays by harmonic;
Montgomery & O'Donoghue 1999 errors), coefficients (A0, a1, b1, ... of the
cosine-sine form), R21, R31, phi21, phi31 and their _err, peak_to_peak,
epoch_max, epoch_min (maximum light is the least magnitude), epoch_err, rms and
residuals (mag less the model). Raises tessivar.Error as the command line does.
clip: leave out, iterated, the rows more than clip times the rms from the
model, as --clip does; clipped is then their indices, and residuals are the
kept rows'. offsets_by: one group label a row (an observer, a camera); one zero
point a group is fitted with the series, the group of most rows the reference,
and offsets maps each group to (offset, error), the reference's error nan.)";

constexpr const char* prewhiten_doc =
    R"(Finds the frequencies of a multi-periodic series: the command line's prewhiten.

Each step takes the highest peak of the residuals' amplitude spectrum, fits every
frequency so far with it (Levenberg-Marquardt) and keeps it while its amplitude is
at least snr times the noise: the mean residual amplitude within noise_window / 2
cycles per day of it (Breger et al. 1993).

Returns a namespace: frequency, frequency_err, amplitude, amplitude_err, phase,
phase_err, snr, noise (arrays in the order found), combination (a list: "",
"2f1", "f1+f2", "f2-f1"), epoch (the phases' zero point), baseline, mean, rms,
residuals, and stopped_at ((frequency, snr) of the peak that ended it, or None).
threads: at most this many threads for the spectra; 0 uses every CPU this
process may use for a large spectrum, one thread for a small one. The result is
the same.)";

constexpr const char* oc_doc =
    R"(O - C of a time series against epoch + period * E: the command line's oc.

extremum: "max" (least magnitude) or "min". method: "cycle", "season", "kwee"
(Kwee & van Woerden 1956) or "auto" (cycle where three cycles qualify, else
season).

Returns a namespace: method, cycle, time, time_err, oc, points, coverage, outlier
(arrays by cycle; outlier is True for a time off the trend of the others, left
out of the ephemerides), linear and quadratic (namespaces of epoch, period, their _err, and
for the quadratic, quadratic, dpdt and their _err, chi2, dof; None when too few
points) and nterms (the template's).)";

}  // namespace

// Names are tied to the C++ parameters by position, so the py::arg list must keep their order;
// swapping two of the same type would compile and mislabel them. What follows kw_only must be
// passed by name, and period, having no default, is still required in fit and oc.
void bind_fourier(py::module_& m) {
  m.def("fit", &fit, py::arg("time"), py::arg("mag"), py::arg("mag_err") = py::none(),
        py::kw_only(), py::arg("period"), py::arg("epoch") = py::none(),
        py::arg("nterms") = py::none(), py::arg("refine") = false, py::arg("clip") = py::none(),
        py::arg("offsets_by") = py::none(), fit_doc);
  m.def("prewhiten", &prewhiten_arrays, py::arg("time"), py::arg("mag"),
        py::arg("mag_err") = py::none(), py::kw_only(), py::arg("max_frequencies") = 20,
        py::arg("snr") = 4.0, py::arg("noise_window") = 2.0, py::arg("min_period") = py::none(),
        py::arg("max_period") = py::none(), py::arg("oversample") = 10.0, py::arg("threads") = 0u,
        prewhiten_doc);
  m.def("oc", &oc_arrays, py::arg("time"), py::arg("mag"), py::arg("mag_err") = py::none(),
        py::kw_only(), py::arg("period"), py::arg("epoch"), py::arg("extremum") = "max",
        py::arg("method") = "auto", py::arg("nterms") = py::none(), py::arg("min_points") = 10,
        py::arg("min_coverage") = 0.5, py::arg("season_gap") = 60.0, py::arg("kwee_width") = 0.1,
        oc_doc);
}

}  // namespace tessivar::python
