// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "python/arrays.h"

#include <cstdint>

#include "python/bindings.h"
#include "python/errors.h"

using namespace pybind11::literals;

namespace tessivar::python {

InputArray::InputArray(py::handle object, std::string name) : name_(std::move(name)) {
  const py::module_ np = py::module_::import("numpy");
  // Masked values are not observations, and asarray would quietly keep them.
  if (np.attr("ma").attr("is_masked")(object).cast<bool>()) {
    throw_error(name_ + " has masked values: pass only the observations, e.g. " + name_ +
                ".compressed(), or fill them first");
  }
  py::object a;
  try {
    a = np.attr("asarray")(object);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    throw_error(name_ + " is not an array of numbers: " + std::string(py::str(e.value())));
  }
  const auto ndim = a.attr("ndim").cast<long>();
  if (ndim != 1) {
    throw_error(name_ + " must be one-dimensional, not of shape " +
                std::string(py::str(a.attr("shape"))));
  }
  const auto kind = a.attr("dtype").attr("kind").cast<std::string>();
  // Booleans are most often a mask passed in place of the values: as 0 and 1
  // they would be searched and binned without a word.
  if (kind != "f" && kind != "i" && kind != "u" && kind != "O") {
    throw_error(name_ + " must hold real numbers, not " + std::string(py::str(a.attr("dtype"))));
  }
  try {
    // The same object back when a is already C-contiguous native float64.
    array_ =
        np.attr("ascontiguousarray")(a, "dtype"_a = np.attr("float64")).cast<py::array_t<double>>();
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    throw_error(name_ + " is not an array of numbers: " + std::string(py::str(e.value())));
  }
  values_ = std::span<const double>(array_.data(), static_cast<std::size_t>(array_.size()));
}

std::string file_system_path(py::handle path) {
  std::string bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  // The C library would stop at the NUL and open some other file.
  if (bytes.find('\0') != std::string::npos) throw_error("the path has an embedded null byte");
  return bytes;
}

py::str name_text(const std::string& bytes) {
  PyObject* text =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

std::string name_bytes(py::handle str_or_bytes, const char* what) {
  if (py::isinstance<py::bytes>(str_or_bytes)) return str_or_bytes.cast<std::string>();
  if (!py::isinstance<py::str>(str_or_bytes)) {
    throw_error(std::string(what) + " must be a str or bytes, not " +
                std::string(py::str(py::type::of(str_or_bytes).attr("__name__"))));
  }
  PyObject* bytes = PyUnicode_AsEncodedString(str_or_bytes.ptr(), "utf-8", "surrogateescape");
  if (bytes == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::bytes>(bytes).cast<std::string>();
}

void bind_arrays(py::module_& m) {
  // For the tests: where the data the core would read for this argument lies, to
  // show that a contiguous float64 array is not copied.
  m.def(
      "_input_address",
      [](py::handle object) {
        const InputArray input(object, "array");
        return reinterpret_cast<std::uintptr_t>(input.values().data());
      },
      py::arg("array"));
}

}  // namespace tessivar::python
