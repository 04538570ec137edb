// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "analysis/run_error.h"

namespace tessivar::python {

namespace py = pybind11;

// tessivar.Error (a ValueError) carries the command line's text for a RunError,
// "error 4: the phase range ends at 2.5, past the last bin, 2.00", and the number in
// its `number` attribute. A RunError that escapes a binding becomes one.

// Raises tessivar.Error for a fault of the input that only a Python caller can make
// (a bad array, an unknown option); its number is None. Needs the GIL.
[[noreturn]] void throw_error(const std::string& text);

// Raises the OSError subclass that error_number names (FileNotFoundError for ENOENT,
// ...) with text as its message. Needs the GIL.
[[noreturn]] void throw_os_error(int error_number, const std::string& text);

// Raises what the command line reports for error: the file family as the OSError
// of its errno, everything else as tessivar.Error. Needs the GIL.
[[noreturn]] void throw_run_error(const RunError& error);

}  // namespace tessivar::python
