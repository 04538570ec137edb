// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "python/errors.h"

#include <Python.h>

#include <cerrno>
#include <exception>

#include "analysis/options/arguments.h"
#include "python/arrays.h"
#include "python/bindings.h"

namespace tessivar::python {
namespace {

constexpr const char* error_doc =
    "A fault of the input: a bad data file, a range past the last bin, a table\n"
    "capacity exceeded, arrays of different lengths, a non-finite value, ...\n"
    "\n"
    "str(error) is the command line's message without the program's name, e.g.\n"
    "'error 4: the phase range ends at 2.5, past the last bin, 2.00'; `number` is\n"
    "the command line's error number (None for faults only a Python caller can\n"
    "make, such as arrays of different lengths). Files that cannot be opened or\n"
    "read raise OSError instead.";

py::object error_type() { return py::module_::import("tessivar._native").attr("Error"); }

[[noreturn]] void raise_error(const std::string& text, py::object number) {
  const py::object type = error_type();
  const py::object error = type(name_text(text));
  error.attr("number") = number;
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

}  // namespace

void throw_error(const std::string& text) { raise_error(text, py::none()); }

void throw_os_error(int error_number, const std::string& text) {
  // OSError(errno, text) picks the subclass itself.
  const py::object error =
      py::reinterpret_borrow<py::object>(PyExc_OSError)(error_number, name_text(text));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

void throw_run_error(const RunError& error) {
  if (error.number() == ErrorNumber::file) {
    // A fault with no errno (an output name no file can have) is still the file's.
    throw_os_error(error.system_error() != 0 ? error.system_error() : EIO, error.what());
  }
  const int number = static_cast<int>(error.number());
  raise_error("error " + std::to_string(number) + ": " + error.what(), py::int_(number));
}

void bind_errors(py::module_& m) {
  PyObject* type =
      PyErr_NewExceptionWithDoc("tessivar.Error", error_doc, PyExc_ValueError, nullptr);
  if (type == nullptr) throw py::error_already_set();
  m.add_object("Error", py::reinterpret_steal<py::object>(type));
  m.attr("Error").attr("number") = py::none();

  // A RunError no binding caught itself (none should) still reaches Python as the
  // command line would report it.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const RunError& error) {
      try {
        throw_run_error(error);
      } catch (py::error_already_set& e) {
        e.restore();
      }
    } catch (const cli::UsageError& error) {
      // A setting the core's checks refuse: the caller's fault, without a number.
      try {
        throw_error(error.what());
      } catch (py::error_already_set& e) {
        e.restore();
      }
    }
  });
}

}  // namespace tessivar::python
