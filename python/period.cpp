// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Period search over arrays: the command line's period command.
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "analysis/options/settings.h"
#include "analysis/period/periodogram.h"
#include "analysis/period/series_period.h"
#include "analysis/run_error.h"
#include "python/arrays.h"
#include "python/bindings.h"
#include "python/errors.h"

namespace tessivar::python {
namespace {

// Checks the arguments, groups the observations by band, runs the search without the GIL and turns
// the peaks into parallel numpy arrays, where index i means the same peak. The options are filled
// first, since their checks can raise Python exceptions and need the GIL. During the search a
// progress callback takes the GIL back for a moment to look for signals; an exception found there
// is kept and raised after the search has ended. Band names stay raw bytes inside the result and
// become text when read. bind_period publishes the type before the function that returns it.
struct PeriodResult {
  py::object period, frequency, power;  // the peaks, best first
  py::object false_alarm, uncertainty;
  py::object criterion, criterion_delta;  // NaN where ranked by power
  std::vector<std::string> ranked_by;
  py::object periodogram;  // None, or (frequency, power) over the whole grid
  py::object box;          // None, or for bls a dict of the boxes' arrays
  std::vector<std::string> bands;
  bool weighted = false;
};

std::vector<std::string> band_names(const py::handle& band, std::size_t n) {
  std::vector<std::string> names;
  if (band.is_none()) return names;
  if (py::isinstance<py::str>(band) || py::isinstance<py::bytes>(band))
    throw_error("band must be a sequence with one band name per observation, not one name");
  // A name is taken as its bytes (a str's in UTF-8); anything else, a number
  // say, as its text.
  for (const py::handle item : py::iter(band)) {
    // Text and bytes go to name_bytes as they are, while a band given as the number 2 first
    // becomes the text "2" and so falls together with a band named "2".
    const bool text = py::isinstance<py::str>(item) || py::isinstance<py::bytes>(item);
    names.push_back(name_bytes(
        text ? py::object(py::reinterpret_borrow<py::object>(item)) : py::object(py::str(item)),
        "band"));
  }
  // The count is checked after the loop because the argument may be an iterator, whose length is
  // not known until it has been read through.
  if (names.size() != n)
    throw_error("band has " + std::to_string(names.size()) + " names for " + std::to_string(n) +
                " observations");
  return names;
}

// period_setting is called for its check alone and its result is dropped. None skips the check and
// goes on as an empty optional, which leaves the limit to the search.
std::optional<double> period_argument(const std::optional<double>& value, const char* what) {
  if (value) period_setting(what, *value);
  return value;
}

PeriodResult period(py::object time_object, py::object mag_object, py::object mag_err_object,
                    py::object band_object, const std::string& method,
                    std::optional<double> min_period, std::optional<double> max_period,
                    double oversample, long top, bool periodogram, unsigned threads,
                    const std::string& grid_path, std::optional<int> nterms,
                    std::optional<int> nterms_base, std::optional<int> nterms_band,
                    std::optional<double> shape_penalty, std::optional<double> band_penalty,
                    bool unweighted, std::optional<double> at_period, bool window_function,
                    std::optional<std::vector<double>> durations) {
  const InputArray time(time_object, "time");
  const InputArray mag(mag_object, "mag");
  // An optional, because an InputArray can be made just when errors were given. Like time and mag
  // it lives until the function returns, so the spans handed to group_bands during the search stay
  // valid.
  std::optional<InputArray> mag_err;
  if (!mag_err_object.is_none()) mag_err.emplace(mag_err_object, "mag_err");
  const std::vector<std::string> bands = band_names(band_object, time.size());

  PeriodSearchOptions options;
  options.method = method_setting("method", method);
  options.grid.min_period = period_argument(min_period, "min_period");
  options.grid.max_period = period_argument(max_period, "max_period");
  // Written as a negation so that NaN fails it as well as zero and negatives.
  if (!(oversample > 0 && std::isfinite(oversample)))
    throw_error("oversample must be a number above 0, not " +
                std::string(py::str(py::float_(oversample))));
  options.grid.oversample = oversample;
  // Checked while still signed: cast first, a top of -1 would become the largest size_t and pass
  // as a huge number of peaks.
  if (top < 1) throw_error("top must be at least 1, not " + std::to_string(top));
  options.top = static_cast<std::size_t>(top);
  options.keep_periodogram = periodogram;
  if (at_period) {
    if (!(*at_period > 0) || !std::isfinite(*at_period))
      throw_error("at_period must be a period in days above 0, not " +
                  std::string(py::str(py::float_(*at_period))));
    // The at_period report covers a handful of periods, so there is no whole grid to return with
    // it. The conflict is refused here instead of one request being silently ignored.
    if (periodogram || window_function)
      throw_error(
          "at_period reports one period and its aliases; periodogram and"
          " window_function the whole grid: choose one");
  }
  // Both requests fill the one periodogram field of the result, so they cannot be served together.
  if (periodogram && window_function)
    throw_error("periodogram and window_function each give the whole grid: choose one");
  options.at_period = at_period;
  options.window_function = window_function;
  options.threads = threads;
  options.grid_path = grid_setting("grid", grid_path);
  // Ctrl-C (any signal handler that raises) acts between blocks, as it does
  // on the command line: the search calls this on this thread every few tens
  // of milliseconds.
  std::optional<py::error_already_set> interrupted;
  // The search runs with the GIL released, so the callback must acquire it before it touches the
  // interpreter. PyErr_CheckSignals returns 0 when no handler raised, and true lets the search go
  // on. Python runs signal handlers on its main thread alone, so a search started from another
  // thread is not stopped this way. The capture by reference holds because interrupted outlives
  // the search.
  options.progress = [&interrupted](std::size_t, std::size_t) {
    const py::gil_scoped_acquire acquire;
    if (PyErr_CheckSignals() == 0) return true;
    // The default constructor fetches the pending exception and clears it, which must happen while
    // the GIL is held. It is stored and not thrown, so that no Python exception travels through
    // the search; false asks the search to stop.
    interrupted.emplace();  // takes the handler's exception
    return false;
  };
  // Filled by position. The first three are optionals of the same type, as are the last two, so a
  // changed order would compile and give the model the wrong numbers.
  options.model = {nterms, nterms_base, nterms_band, shape_penalty, band_penalty};
  // None keeps the default durations of the options, while an empty list is an error and not
  // another way to ask for them.
  if (durations) {
    if (durations->empty()) throw_error("durations must name at least one duration, days");
    options.durations = *durations;
  }

  PeriodSearch search;
  PeriodResult result;
  try {
    // From here to the end of the block just plain C++ data may be touched. result.bands is a
    // vector of strings and may grow, but the Python members of result are left until the GIL is
    // back. A RunError also passes this guard on its way out, so its handler runs with the GIL
    // held.
    const py::gil_scoped_release release;
    // An absent mag_err is passed as an empty span, and an absent band as an empty vector of
    // names.
    const std::vector<BandData> data = group_bands(
        time.values(), mag.values(), mag_err ? mag_err->values() : std::span<const double>(), bands,
        true, {unweighted, nullptr});
    std::vector<BandSeries> views;
    for (const BandData& b : data) {
      views.push_back(b.band());
      result.bands.push_back(b.name);
    }
    // The first band speaks for the rest, because bands with errors and bands without them are not
    // accepted together, as period_doc tells.
    result.weighted = !data.front().mag_err.empty();
    search = search_periods(views, options);
  } catch (const RunError& error) {
    throw_run_error(error);
  }
  // Puts the stored exception back as Python's current error and throws it on, so the caller sees
  // what the handler raised, KeyboardInterrupt for a plain Ctrl-C. This comes before the peaks are
  // read, so an interrupted search gives no partial result.
  if (interrupted) {
    interrupted->restore();
    throw py::error_already_set();
  }
  // One entry per peak goes into each vector, in the order of search.peaks.
  std::vector<double> p, f, w, fap, sd, crit, delta;
  for (const Peak& peak : search.peaks) {
    p.push_back(peak.period);
    f.push_back(peak.frequency);
    w.push_back(peak.power);
    fap.push_back(peak.false_alarm);
    sd.push_back(peak.uncertainty);
    crit.push_back(peak.criterion);
    delta.push_back(peak.criterion_delta);
    result.ranked_by.emplace_back(rank_reason_name(peak.ranked_by));
  }
  result.period = to_numpy(std::move(p));
  result.frequency = to_numpy(std::move(f));
  result.power = to_numpy(std::move(w));
  result.false_alarm = to_numpy(std::move(fap));
  result.uncertainty = to_numpy(std::move(sd));
  result.criterion = to_numpy(std::move(crit));
  result.criterion_delta = to_numpy(std::move(delta));
  // A default py::object holds a null pointer and not None, so None is set outright for the
  // methods that have no box.
  result.box = py::none();
  if (options.method == PeriodMethod::bls) {
    std::vector<double> depth, snr, duration, mid, odd_even, odd_even_sigma;
    for (const Peak& peak : search.peaks) {
      // A peak without a box gets the values of a default TransitBox instead of being skipped. The
      // arrays thus keep the length of period, and depth[i] belongs to period[i].
      const TransitBox box = peak.box.value_or(TransitBox{});
      depth.push_back(box.depth);
      snr.push_back(box.depth_snr);
      duration.push_back(box.duration);
      mid.push_back(box.mid_transit);
      odd_even.push_back(box.odd_even);
      odd_even_sigma.push_back(box.odd_even_sigma);
    }
    py::dict boxes;
    boxes["depth"] = to_numpy(std::move(depth));
    boxes["depth_snr"] = to_numpy(std::move(snr));
    boxes["duration"] = to_numpy(std::move(duration));
    boxes["mid_transit"] = to_numpy(std::move(mid));
    boxes["odd_even_difference"] = to_numpy(std::move(odd_even));
    boxes["odd_even_sigma"] = to_numpy(std::move(odd_even_sigma));
    result.box = std::move(boxes);
  }
  result.periodogram = py::none();
  if (periodogram || window_function) {
    // The grid is kept as a rule and not as a list, so the frequencies are computed here, and just
    // when they are asked for, as a grid may run to many millions of points.
    std::vector<double> grid(search.grid.count);
    for (std::size_t i = 0; i < grid.size(); ++i) grid[i] = search.grid.at(i);
    // For window_function the same pair holds the spectral window in the place of the power.
    // search.power is moved from, so it must not be read after this.
    result.periodogram =
        py::make_tuple(to_numpy(std::move(grid)), to_numpy(std::move(search.power)));
  }
  return result;
}

// Pickled as its arrays and names, so that a result comes back from another
// process (multiprocessing, a cluster's workers) bit for bit; band names as
// their bytes, which need not be UTF-8.
py::tuple result_state(const PeriodResult& r) {
  py::list bands;
  // A std::string converts to a Python str by default, which decodes UTF-8 and raises on other
  // bytes; py::bytes keeps the name as it is.
  for (const std::string& b : r.bands) bands.append(py::bytes(b));
  return py::make_tuple(r.period, r.frequency, r.power, r.false_alarm, r.uncertainty, r.periodogram,
                        bands, r.weighted);
}

PeriodResult result_from_state(const py::tuple& state) {
  if (state.size() != 8) throw_error("not a pickled tessivar.PeriodResult");
  PeriodResult r;
  r.period = state[0];
  r.frequency = state[1];
  r.power = state[2];
  r.false_alarm = state[3];
  r.uncertainty = state[4];
  r.periodogram = state[5];
  // Casting a bytes object to std::string copies its bytes without decoding, so the names match
  // those that were pickled.
  for (const py::handle b : state[6].cast<py::list>()) r.bands.push_back(b.cast<std::string>());
  r.weighted = state[7].cast<bool>();
  return r;
}

// Some defaults quoted here, such as those of nterms, the penalties, the durations and the period
// range, are not set in this binding: its arguments are None and the search fills them in. A
// change there must be repeated in this text by hand.
constexpr const char* period_doc =
    R"(Searches a time series for periods: the command line's period command.

time, mag: one-dimensional float array-likes of the same length (days, magnitudes).
mag_err: magnitude errors; with them each observation weighs 1 / mag_err**2.
    A NaN is a row without an error: it takes the median error of its band,
    and a band with none beside bands with errors raises tessivar.Error, as
    the command line does.
unweighted: equal weights, whatever the errors.
band: one band name per observation. With several bands they are searched
    together, each with its own mean (for "pdm", the dispersions pooled).
method: "ls", least-squares Fourier fits, power the relative chi-square
    reduction against the bands' means, "pdm", phase dispersion over the
    0.01 phase bins, whose power is 1 - theta, "string", the string length
    of the observations in order of phase (Lafler-Kinman), power 1 - theta,
    or "bls", box least squares for transits and eclipses, power the share of
    the chi-square a box fainter than the rest removes.
durations: for "bls", the box durations tried, days (default 0.04 to 0.33).
nterms: each band that many harmonics of its own (1 is the generalised
    Lomb-Scargle periodogram); by default 3 for one band.
nterms_base, nterms_band: instead, a shape of nterms_base harmonics that the
    bands share and nterms_band of each band's own; by default 4 and 1 for
    several bands.
shape_penalty: ridge penalty on the second and higher harmonics, relative to
    the observations' weight (default 0.1); band_penalty: on the bands' own
    harmonics beside a shared shape (default 1).
min_period, max_period: the periods searched, days; by default 0.05 and half the
    time from the first observation to the last.
oversample: the frequency step is 1 / (oversample * that time span).
top: how many peaks to return.
at_period: no search: the power, criterion, false-alarm probability and
    uncertainty at this period, days, and at its aliases (half and twice it,
    a day, a sidereal day and a year either side), the period first.
window_function: no search: periodogram holds the spectral window of the
    sampling (1 at zero frequency), where the aliases of a period fall.
periodogram: also return the power at every grid frequency.
threads: at most this many threads; 0 uses every CPU this process may use (its
    affinity mask and CPU quota) for a large search, one thread for a small one.
    The result is the same.
grid: how the power on the grid is evaluated: "exact", a sweep over every
    frequency and observation; "fft", the fit's sums by non-uniform FFT (not
    for pdm); "auto", whichever is quicker. The peaks are refined exactly
    either way.

Returns a PeriodResult: period, frequency, power, false_alarm, uncertainty,
criterion, criterion_delta and ranked_by of the best peaks, best first, as
the command line prints them (the grid's best peaks and their aliases ranked
by the model with two more harmonics, then by an information criterion over
the number of harmonics; the chance that noise alone makes a peak this high;
the period's standard deviation, days; both NaN for "pdm" and "string"); and
periodogram, None or (frequency, power) over the whole grid; box, for "bls"
a dict of arrays of each peak's depth (magnitudes), depth_snr, duration,
mid_transit, odd_even_difference and odd_even_sigma, else None. The GIL is
released while it computes. Raises tessivar.Error with the command line's
message for too few observations, a bad range, a grid of more than 10**8
frequencies, an error that is not positive.)";

}  // namespace

void bind_period(py::module_& m) {
  // No constructor is bound, so Python code gets these objects from period or from unpickling. The
  // class is registered before period is defined, so that the signature pybind11 writes into the
  // docstring shows its Python name.
  py::class_<PeriodResult>(m, "PeriodResult",
                           "The peaks of a period search, best first, as period() returns them.")
      .def_readonly("period", &PeriodResult::period, "Periods of the peaks, days.")
      .def_readonly("frequency", &PeriodResult::frequency, "Their frequencies, cycles per day.")
      .def_readonly("power", &PeriodResult::power, "Their powers; larger is better.")
      .def_readonly("false_alarm", &PeriodResult::false_alarm,
                    "The chance that noise alone makes each peak as high; NaN for pdm and string.")
      .def_readonly("uncertainty", &PeriodResult::uncertainty,
                    "Each period's standard deviation, days; NaN for pdm and string.")
      .def_readonly("criterion", &PeriodResult::criterion,
                    "The ranking's information criterion, lower is better; NaN where the peaks"
                    " are ranked by power.")
      .def_readonly("criterion_delta", &PeriodResult::criterion_delta,
                    "Each criterion less the first peak's.")
      .def_readonly("ranked_by", &PeriodResult::ranked_by,
                    "Why each peak stands where it does: 'power', 'criterion', 'kept' (the"
                    " robust fit's best, not clearly beaten) or 'fundamental' (preferred over"
                    " its multiple).")
      .def_readonly("periodogram", &PeriodResult::periodogram,
                    "None, or (frequency, power) at every grid frequency when asked for.")
      .def_readonly("box", &PeriodResult::box,
                    "For bls, each peak's box: depth, depth_snr, duration, mid_transit, "
                    "odd_even_difference and odd_even_sigma arrays; else None.")
      .def_property_readonly(
          "bands",
          [](const PeriodResult& r) {
            // A new list is built at each access, so changing it does not alter the result.
            // name_text turns the stored bytes into text here, as the default conversion would
            // fail on a name that is not UTF-8.
            py::list bands;
            for (const std::string& b : r.bands) bands.append(name_text(b));
            return bands;
          },
          "The bands searched, in the order first met.")
      .def_readonly("weighted", &PeriodResult::weighted, "Whether errors weighted the search.")
      .def("__len__", [](const PeriodResult& r) { return py::len(r.period); })
      .def(py::pickle(&result_state, &result_from_state))
      .def("__repr__", [](const PeriodResult& r) {
        return "PeriodResult(period=" + std::string(py::repr(r.period)) + ")";
      });
  // Shown and pickled under the package's name, where users meet it.
  m.attr("PeriodResult").attr("__module__") = "tessivar";
  // There is no kw_only here, so callers may pass any of these by position. A new parameter
  // therefore belongs at the end, in the C++ signature as well, or existing calls would change
  // their meaning.
  m.def("period", &period, py::arg("time"), py::arg("mag"), py::arg("mag_err") = py::none(),
        py::arg("band") = py::none(), py::arg("method") = "ls", py::arg("min_period") = py::none(),
        py::arg("max_period") = py::none(), py::arg("oversample") = 10.0, py::arg("top") = 5,
        py::arg("periodogram") = false, py::arg("threads") = 0u, py::arg("grid") = "auto",
        py::arg("nterms") = py::none(), py::arg("nterms_base") = py::none(),
        py::arg("nterms_band") = py::none(), py::arg("shape_penalty") = py::none(),
        py::arg("band_penalty") = py::none(), py::arg("unweighted") = false,
        py::arg("at_period") = py::none(), py::arg("window_function") = false,
        py::arg("durations") = py::none(), period_doc);
}

}  // namespace tessivar::python
