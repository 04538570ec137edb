// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "python/bindings.h"

namespace tessivar::python {

// A column as the command line takes it: a header name, or a 1-based number
// (None: the default). Anything else is a tessivar.Error naming the argument.
std::optional<std::string> column_choice(const py::handle& column, const char* what);

// The delimiters the command line's --delimiter takes, by character or by name.
std::optional<char> delimiter_choice(const std::optional<std::string>& text);

}  // namespace tessivar::python
