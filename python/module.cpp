// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The extension behind the `tessivar` package (tessivar/__init__.py re-exports it).
#include <pybind11/pybind11.h>

#include <string>

#include "analysis/version.h"
#include "python/bindings.h"

PYBIND11_MODULE(_native, m) {
  using namespace tessivar::python;
  m.doc() = "The compiled part of the tessivar package; import tessivar instead.";
  m.attr("__version__") = std::string(tessivar::version);
  bind_errors(m);
  bind_arrays(m);
  bind_readers(m);
  bind_binning(m);
  bind_series(m);
  bind_period(m);
  bind_batch(m);
  bind_fourier(m);
}
