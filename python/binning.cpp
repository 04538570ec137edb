// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar.bin: one compute run over arrays, with every bin's statistics.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/data_line.h"
#include "analysis/observation_source.h"
#include "analysis/options/arguments.h"
#include "analysis/options/settings.h"
#include "analysis/output/result_format.h"
#include "analysis/run_error.h"
#include "analysis/series/phase_bins.h"
#include "analysis/text/number_text.h"
#include "analysis/text_host.h"
#include "python/arrays.h"
#include "python/bindings.h"
#include "python/errors.h"

namespace tessivar::python {
namespace {

// The arrays, which say where they go on past a capacity as a bad value's
// message does: "observation 5001".
class CountedArrays : public ObservationArrays {
 public:
  using ObservationArrays::ObservationArrays;

  // The count goes up only after the base class has returned a magnitude. If that read throws,
  // read_ still holds the number of magnitudes read before it.
  double read_magnitude() override {
    const double mag = ObservationArrays::read_magnitude();
    ++read_;
    return mag;
  }
  // Positions are counted from one and name the observation about to be read: after 5000
  // magnitudes read_ is 5000 and the text is "observation 5001". Only magnitudes are counted, so
  // the text stays the same between a pair's phase and its magnitude.
  std::string next_position() const override { return "observation " + std::to_string(read_ + 1); }

 private:
  std::size_t read_ = 0;
};

// The run's host: observations from the arrays, the range as the text that reads
// back as range_end, the listing kept and the echo never built.
class ArrayHost : public TextHost {
 public:
  // The spans are views and own nothing, so the arrays behind them must outlive the host. bin()
  // sees to that by declaring its InputArray objects before the host, which is then destroyed
  // first.
  ArrayHost(std::span<const double> phase, std::span<const double> mag, std::string range_text)
      : TextHost({}, std::move(range_text)), phase_(phase), mag_(mag) {}

  // Each call gives a new source over the same spans, with its own count starting at zero.
  std::unique_ptr<ObservationSource> open_observations() override {
    // PyGILState_Check gives 0 when the calling thread does not hold the GIL, and it may be called
    // in that state. The flag therefore records what was true when the observations were opened,
    // not what bin() meant to do.
    gil_released_ = PyGILState_Check() == 0;
    return std::make_unique<CountedArrays>(phase_, mag_);
  }

  bool gil_released() const { return gil_released_; }

 private:
  std::span<const double> phase_;
  std::span<const double> mag_;
  bool gil_released_ = false;
};

// What bin() returns: the bins as numpy arrays and the command line's texts.
struct BinResult {
  // Element k of every array belongs to bin k, and all of them have the same length.
  py::array_t<double> phase, magnitude, std_dev, std_error, min, max;
  py::array_t<std::int64_t> count;
  std::string listing;
  // Pickling also writes out these rows, and the arrays are rebuilt from them, so they are the
  // figures the rest of the result derives from.
  std::vector<BinStatistics> statistics;  // for csv()
  long observations = 0;
  double range_end = 0.0;
  std::string limits;
  bool gil_released = false;  // for the tests: the run computed without the GIL
};

// The range box's text for range_end: the shortest spelling, which reads back as
// exactly this double.
std::string range_text(double range_end) {
  // NaN and the infinities are stopped here because they have no place as a range end. The check
  // raises a Python exception, so this has to run while the GIL is held.
  if (!std::isfinite(range_end)) {
    throw_error("range_end must be a finite number, not " + shortest_number(range_end));
  }
  return shortest_number(range_end);
}

// Read-only, so that the arrays cannot come to disagree with listing() and csv().
template <class T>
py::array_t<T> result_array(std::vector<T>&& values) {
  // The values go in first and the flag is cleared afterwards, on the finished numpy array.
  // Creating the array and setting the flag both need the GIL.
  py::array_t<T> a = to_numpy(std::move(values));
  a.attr("flags").attr("writeable") = false;
  return a;
}

// Turns the rows, one struct per bin, into one column per figure. Both bin() and
// result_from_state() build their results here, so an unpickled result gets the same read-only
// arrays as a fresh one. It creates numpy arrays and must be called with the GIL held. No bins at
// all gives arrays of length zero.
BinResult make_result(std::vector<BinStatistics> statistics, std::string listing, long observations,
                      double range_end, std::string limits) {
  const std::size_t n = statistics.size();
  std::vector<double> ph(n), magnitude(n), std_dev(n), std_error(n), min(n), max(n);
  std::vector<std::int64_t> count(n);
  for (std::size_t k = 0; k < n; ++k) {
    const BinStatistics& s = statistics[k];
    ph[k] = s.phase;
    magnitude[k] = s.magnitude;
    // The column is int64 whatever the size of long, so numpy shows the same type on platforms
    // where long has 32 bits.
    count[k] = s.count;
    std_dev[k] = s.std_dev;
    std_error[k] = s.std_error;
    min[k] = s.min;
    max[k] = s.max;
  }
  BinResult result;
  result.phase = result_array(std::move(ph));
  result.magnitude = result_array(std::move(magnitude));
  result.count = result_array(std::move(count));
  result.std_dev = result_array(std::move(std_dev));
  result.std_error = result_array(std::move(std_error));
  result.min = result_array(std::move(min));
  result.max = result_array(std::move(max));
  result.listing = std::move(listing);
  // The rows are given away only now, after the loop above has read them through references.
  result.statistics = std::move(statistics);
  result.observations = observations;
  result.range_end = range_end;
  result.limits = std::move(limits);
  return result;
}

// Pickled as the figures themselves, so that results travel between processes
// (multiprocessing, a cluster's workers) and come back bit for bit.
py::tuple result_state(const BinResult& r) {
  // One tuple per bin, its seven items in the order that result_from_state() reads them by
  // position. A change of order here has to be made there too, or figures would land in the wrong
  // fields without an error.
  py::list bins;
  for (const BinStatistics& s : r.statistics) {
    bins.append(
        py::make_tuple(s.phase, s.count, s.magnitude, s.std_dev, s.std_error, s.min, s.max));
  }
  // The listing travels as bytes, so it is not decoded as text and its CR LF line ends stay as
  // they are. gil_released is left out: it describes the run in the process that made it, and a
  // restored result has false.
  return py::make_tuple(py::bytes(r.listing), r.observations, r.range_end, r.limits, bins);
}

BinResult result_from_state(const py::tuple& state) {
  // The length is checked before the items 0 to 4 are used by index. An item of the wrong type is
  // caught later, by the cast that reads it.
  if (state.size() != 5) throw_error("not a pickled tessivar.BinResult");
  std::vector<BinStatistics> statistics;
  for (const py::handle bin : state[4].cast<py::list>()) {
    const auto b = bin.cast<py::tuple>();
    // Filled by position: phase, count, magnitude, std_dev, std_error, min, max. A reordering of
    // the BinStatistics fields has to be followed here, since nearly all of them are doubles and
    // would be swapped silently.
    statistics.push_back({b[0].cast<double>(), b[1].cast<long>(), b[2].cast<double>(),
                          b[3].cast<double>(), b[4].cast<double>(), b[5].cast<double>(),
                          b[6].cast<double>()});
  }
  return make_result(std::move(statistics), state[0].cast<std::string>(), state[1].cast<long>(),
                     state[2].cast<double>(), state[3].cast<std::string>());
}

Limits parse_limits(const std::string& limits) { return limits_setting("limits", limits); }

// Checks the settings, wraps the arrays, computes without the GIL, and builds the numpy result
// once the GIL is back. Everything that touches a Python object lies before or after the released
// block.
BinResult bin(py::object phase_object, py::object mag_object, double range_end,
              const std::string& limits, py::object mag_err_object, py::object bin_width,
              py::object bins, bool weighted) {
  // The settings come first, so a wrong word or width is refused before any array is converted.
  const Limits run_limits = parse_limits(limits);
  const BinSettings settings = bin_settings(bin_width, bins, weighted);
  const InputArray phase(phase_object, "phase");
  const InputArray mag(mag_object, "mag");
  std::optional<InputArray> mag_err;
  // None leaves the optional empty. Errors that are given are converted even when the classic run
  // follows, which does not read them.
  if (!mag_err_object.is_none()) mag_err.emplace(mag_err_object, "mag_err");
  ArrayHost host(phase.values(), mag.values(), range_text(range_end));

  // These live outside the try block so that the figures survive the released scope and can be
  // handed to make_result() with the GIL held.
  std::vector<BinStatistics> statistics;
  long observations = 0;
  std::string listing;
  try {
    // The release sits inside the try block on purpose. When a RunError leaves the block, this
    // object is destroyed first and takes the GIL back, so the handler can raise a Python
    // exception. Nothing in this scope may touch a Python object.
    const py::gil_scoped_release release;
    if (settings.classic()) {
      // The tables are large: on the heap, not on a thread's stack.
      const auto analysis = std::make_unique<PhaseBinAnalysis>(
          host, RunOptions{.echo = false, .statistics = true, .limits = run_limits});
      // The run has to come before the three reads below, which collect what it left in the
      // analysis and in the host.
      analysis->compute_run();
      statistics = analysis->statistics();
      observations = analysis->observations_read();
      listing = std::move(host.listing);
    } else {
      // Other bins, as the command line's run of a time series lays them; the
      // arrays checked as a run reads them.
      if (mag_err && mag_err->size() != mag.size()) {
        // A RunError and not throw_error(), because the GIL is released here and throw_error()
        // needs it. The handler below turns it into tessivar.Error. Three magnitudes with two
        // errors end here, before any observation is read.
        throw RunError(ErrorNumber::pair_cut,
                       "the errors do not pair up: " + std::to_string(mag.size()) +
                           " magnitudes and " + std::to_string(mag_err->size()) + " errors");
      }
      const std::unique_ptr<ObservationSource> read = host.open_observations();
      PhasedObservations o;
      // Phase and magnitude are read in turn, one pair a round, which keeps the two vectors
      // equally long and the source's count right for its messages.
      while (!read->at_end()) {
        o.phase.push_back(read->read_phase());
        o.mag.push_back(read->read_magnitude());
      }
      if (mag_err) o.mag_err.assign(mag_err->values().begin(), mag_err->values().end());
      const Capacities& capacities =
          run_limits == Limits::none ? unlimited_capacities : classic_capacities;
      // The last bin is held as a number of 0.01 steps and is passed on as a phase: the classic
      // last bin at 2.00 is step 200, and 200 / 100.0 = 2.0.
      statistics = bin_observations(o, range_end, settings,
                                    static_cast<double>(capacities.last_bin) / 100.0);
      observations = static_cast<long>(o.phase.size());
      listing = bins_listing(statistics);
    }
  } catch (const RunError& error) {
    throw_run_error(error);
  }

  BinResult result =
      make_result(std::move(statistics), std::move(listing), observations, range_end, limits);
  // Set separately because make_result() also serves unpickling, where no run took place.
  result.gil_released = host.gil_released();
  return result;
}

// Python's help() shows this text. The limits it quotes are written out by hand, so a change of a
// capacity or a default has to be repeated here.
constexpr const char* bin_doc =
    R"(Reduces a phased light curve to one mean magnitude per 0.01 phase bin.

The same run as the command line's, bit for bit: bins k = 0..K at phase
0.01 + 0.01 + ... (k steps) with K = floor(100 * range_end + 1e-9), none
when range_end is negative; each takes the observations strictly within
+-0.005 of its phase; observations at the start with phase below 0.005 also
count again at phase + 1 (so bin 1.00 holds them); a bin's magnitude is the
classic folded mean.

phase, mag: one-dimensional float array-likes of equal length, finite values.
    Contiguous float64 arrays are read in place, anything else is converted.
range_end: upper end of the phase range, at most 2.00 with limits="classic".
limits: "classic", the classic capacities (5000 observations counting the
    copies at phase + 1, 1000 in one bin, the last bin at 2.00); or "none",
    any number of observations and of observations in one bin, bins up to
    10000.00, every other rule the same (the command line's --no-limits).
    An input within the classic capacities gives the same bits either way;
    a bin of more than 1000 observations, which the classic run refuses,
    keeps equal phases in their slot order where the classic sort's own
    order of ties would cost the square of the bin.

Returns a BinResult: read-only numpy arrays phase, magnitude (NaN where a bin
is empty), count, std_dev, std_error (NaN below two observations), min, max,
one element per bin; listing() and csv() give the command line's output. It
pickles, so it can come back from another process.
Raises tessivar.Error with the command line's message, e.g. 'error 4:
observation 5001: the data goes on after observation 5000, the most a run
can take'. The GIL is
released while the run computes.

Other bins, as tessivar-cli's run of a time series takes --bin-width, --bins
and --weighted (never the classic run's results changed):
bin_width: the bins' width in phase, above 0 and at most 0.5 (default 0.01);
    bins k * bin_width, each taking the observations within +-bin_width / 2.
bins: or a whole number of bins a cycle, 2 to 10000 (width 1 / bins).
weighted: each bin's magnitude the 1/mag_err**2 weighted mean, its std_error
    1 / sqrt(sum of the weights); needs mag_err above 0 on every observation.
mag_err: the observations' magnitude errors, for weighted.
bin_width=0.01 unweighted is the classic run above, bit for bit.)";

}  // namespace

// With neither argument given, the width keeps the default of BinSettings. Both arguments pass
// through a double, so bins=50 and bins=50.0 yield the same text and the same setting. A
// UsageError from here reaches Python as tessivar.Error with number None, through the translator
// that bind_errors() registers.
BinSettings bin_settings(const py::object& bin_width, const py::object& bins, bool weighted) {
  BinSettings settings;
  if (!bin_width.is_none() && !bins.is_none())
    throw cli::UsageError("give bin_width or bins, not both");
  if (!bin_width.is_none())
    settings.width = bin_width_setting("bin_width", shortest_number(bin_width.cast<double>()));
  if (!bins.is_none()) settings.width = bins_setting("bins", shortest_number(bins.cast<double>()));
  settings.weighted = weighted;
  return settings;
}

// The class is registered before the function, so that the signature in bin()'s help can name
// BinResult. Pickle looks the class up by its __module__, so the tessivar package has to expose
// BinResult under that name for results to be restored.
void bind_binning(py::module_& m) {
  py::class_<BinResult>(m, "BinResult", "The bins of one run, as tessivar.bin() returns them.")
      .def_readonly("phase", &BinResult::phase,
                    "The bins' phases as the run computes them (0.01 accumulated).")
      .def_readonly("magnitude", &BinResult::magnitude,
                    "Each bin's folded mean magnitude; NaN where the bin is empty.")
      .def_readonly("count", &BinResult::count, "Observations in each bin (int64).")
      .def_readonly("std_dev", &BinResult::std_dev,
                    "Sample standard deviation (n - 1) of each bin's magnitudes; NaN below two.")
      .def_readonly("std_error", &BinResult::std_error,
                    "std_dev / sqrt(count); NaN below two observations.")
      .def_readonly("min", &BinResult::min, "Smallest magnitude in each bin; NaN where empty.")
      .def_readonly("max", &BinResult::max, "Largest magnitude in each bin; NaN where empty.")
      .def_readonly("observations", &BinResult::observations,
                    "Observations read (without the copies at phase + 1).")
      .def_readonly("range_end", &BinResult::range_end, "The range end the run used.")
      .def_readonly("limits", &BinResult::limits, "The capacities the run used.")
      .def_readonly("_gil_released", &BinResult::gil_released)
      .def(
          "listing", [](const BinResult& r) { return r.listing; },
          "The command line's bin listing, character for character: one line per bin,\n"
          "'0.000000 000.0000' and CR LF, an empty line for an empty bin.")
      .def(
          "csv", [](const BinResult& r) { return bins_csv(r.statistics); },
          "The command line's --format csv, character for character: the header\n"
          "phase,magnitude,count,std_dev,std_error,min,max and one row per bin, LF\n"
          "line ends, empty fields where a value is undefined.")
      .def("__len__", [](const BinResult& r) { return r.phase.size(); })
      .def(py::pickle(&result_state, &result_from_state))
      .def("__repr__", [](const BinResult& r) {
        return "<tessivar.BinResult: " + std::to_string(r.phase.size()) + " bins, " +
               std::to_string(r.observations) + " observations>";
      });

  // Shown and pickled under the package's name, where users meet it.
  m.attr("BinResult").attr("__module__") = "tessivar";

  // Everything after limits must be given by name, so a call such as bin(phase, mag, 1.0, "none")
  // cannot take a further positional value for the errors or a width.
  m.def("bin", &bin, py::arg("phase"), py::arg("mag"), py::arg("range_end") = 1.0,
        py::arg("limits") = "classic", py::kw_only(), py::arg("mag_err") = py::none(),
        py::arg("bin_width") = py::none(), py::arg("bins") = py::none(),
        py::arg("weighted") = false, bin_doc);
}

}  // namespace tessivar::python
