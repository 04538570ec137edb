// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace tessivar {

// Small helpers for the fields and names of the tables the readers take.

// text without the spaces and tabs around it.
std::string_view trimmed(std::string_view text);

// text with A-Z as a-z and every other byte as it is, whatever the locale:
// how a header name is compared.
std::string lowered(std::string_view text);

// The names, each quoted by quote (quoted_name, quoted_field), joined by ", ".
template <class Names>
std::string joined(const Names& names, std::string (*quote)(std::string_view)) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += ", ";
    out += quote(name);
  }
  return out;
}

}  // namespace tessivar
