// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The data readers: the classic phased file.
#include <string>
#include <utility>
#include <vector>

#include "analysis/run_error.h"
#include "analysis/series/phase_bins.h"
#include "python/arrays.h"
#include "python/bindings.h"
#include "python/errors.h"

namespace tessivar::python {
namespace {

// Reads a phased file into two numpy arrays, phase and magnitude. The path is converted from its
// Python object first, the file is read with the GIL released so that other threads can run, and
// the arrays are made once it is held again. A RunError from the reader reaches Python through
// throw_run_error.
py::tuple read_phased(py::object path_object) {
  const std::string path = file_system_path(path_object);
  PhasedObservations o;
  try {
    // No Python object may be used while this guard lives. It is gone before the catch block
    // starts, so the error is raised with the GIL held.
    const py::gil_scoped_release release;
    o = read_phased_observations(path);
  } catch (const RunError& error) {
    throw_run_error(error);
  }
  return py::make_tuple(to_numpy(std::move(o.phase)), to_numpy(std::move(o.mag)));
}

constexpr const char* read_phased_doc = R"(Reads a phased data file: phase and magnitude pairs.

The file is read exactly as the command line reads it: numbers taken two at
a time, separated by blanks and line ends holding at most one comma. Every
pair is returned, however many (the 5000-observation capacity belongs to the
classic run, see bin()).

Returns (phase, mag), two float64 numpy arrays of equal length.
Raises tessivar.Error for a bad field or a file that ends in the middle of a
pair (with the command line's message, e.g. 'error 2: data file "x.dat",
line 3: "12.1x" is not a number'), OSError when the file cannot be opened or read.)";

}  // namespace

void bind_readers(py::module_& m) {
  m.def("read_phased", &read_phased, py::arg("path"), read_phased_doc);
}

}  // namespace tessivar::python
