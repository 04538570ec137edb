// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessivar {

// One value of a choice the user makes by name (a method, an extremum): the
// name every host reads and writes, the value, and a label for a window's
// list. A choice's whole list lives once, beside its enum, and the command
// line, Python and the window take their names, checks and messages from it.
template <class T>
struct Choice {
  std::string_view name;
  T value;
  std::string_view label;  // as a window lists it
};

template <class T, std::size_t N>
using Choices = std::array<Choice<T>, N>;

template <class T, std::size_t N>
std::optional<T> chosen(const Choices<T, N>& choices, std::string_view name) {
  for (const Choice<T>& c : choices)
    if (c.name == name) return c.value;
  return std::nullopt;
}

template <class T, std::size_t N>
std::string_view name_of(const Choices<T, N>& choices, T value) {
  for (const Choice<T>& c : choices)
    if (c.value == value) return c.name;
  return choices.front().name;
}

// "auto, cycle, season or kwee"; with quote, each in double quotes, as
// Python's messages spell them.
template <class T, std::size_t N>
std::string choice_names(const Choices<T, N>& choices, bool quote = false) {
  std::string out;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += i + 1 == N ? " or " : ", ";
    const std::string name(choices[i].name);
    out += quote ? "\"" + name + "\"" : name;
  }
  return out;
}

}  // namespace tessivar
