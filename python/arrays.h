// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tessivar::python {

namespace py = pybind11;

// A one-dimensional float array-like as the core reads it: C-contiguous float64.
// A contiguous float64 numpy array is used in place; anything else (a list, float32,
// a strided view, big-endian data) is converted once. Needs the GIL to build and to
// destroy; values() may be read without it while the object lives.
class InputArray {
 public:
  // name is how errors call the argument ("phase"). A masked array with masked
  // values, more than one dimension, complex or non-numeric data are errors; the
  // values themselves (non-finite ones, lengths) are the core's to check.
  InputArray(py::handle object, std::string name);

  std::span<const double> values() const { return values_; }
  std::size_t size() const { return values_.size(); }
  const std::string& name() const { return name_; }

 private:
  py::array_t<double> array_;
  std::span<const double> values_;
  std::string name_;
};

// A str, bytes or os.PathLike path as the file system spells it.
std::string file_system_path(py::handle path);

// Names from files (objects, bands, inputs) and the messages holding them are
// bytes that need not be UTF-8: they reach Python as str with the bytes that
// are not UTF-8 kept as surrogates, as os.fsdecode() keeps them, and come
// back as the same bytes. what names the argument in an error.
py::str name_text(const std::string& bytes);
std::string name_bytes(py::handle str_or_bytes, const char* what);

// A numpy array that takes over values without copying them.
template <class T>
py::array_t<T> to_numpy(std::vector<T>&& values) {
  if (values.empty()) return py::array_t<T>(0);
  auto owned = std::make_unique<std::vector<T>>(std::move(values));
  const py::capsule owner(owned.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
  std::vector<T>* v = owned.release();
  return py::array_t<T>(static_cast<py::ssize_t>(v->size()), v->data(), owner);
}

}  // namespace tessivar::python
