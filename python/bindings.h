// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pybind11/pybind11.h>

#include "analysis/series/phase_bins.h"

namespace tessivar::python {

namespace py = pybind11;

// One function per area of the module; module.cpp calls them in this order, so an
// area may use what an earlier one registered (every area raises errors.h's types).
void bind_errors(py::module_& m);
void bind_arrays(py::module_& m);
void bind_readers(py::module_& m);
void bind_binning(py::module_& m);
void bind_series(py::module_& m);
void bind_period(py::module_& m);
void bind_batch(py::module_& m);
void bind_fourier(py::module_& m);

// bin_width, bins and weighted as the command line's --bin-width, --bins and
// --weighted take them (binning.cpp): a number checked as its shortest text,
// the same words; both a width and a count are refused.
BinSettings bin_settings(const py::object& bin_width, const py::object& bins, bool weighted);

}  // namespace tessivar::python
