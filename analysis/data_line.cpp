// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/data_line.h"

#include <algorithm>
#include <charconv>

namespace tessivar {
namespace {

// Room for the integer digits of the largest double plus sign, point and decimals.
constexpr int buffer_size = 400;

// The standard library's fixed formatting is exact: the binary value correctly
// rounded, ties to even. Only the zero padding of the integer part is ours.
void append_fixed(std::string& out, const Cell& cell, int int_digits, int decimals) {
  if (cell.empty()) return;
  char buffer[buffer_size];
  const auto result =
      std::to_chars(buffer, buffer + buffer_size, cell.value(), std::chars_format::fixed, decimals);
  const char* text = buffer;
  const char* const end = result.ptr;
  if (*text == '-') {  // as printf: -0.0000001 shows as -0.000000
    out += '-';
    ++text;
  }
  const auto point = static_cast<int>(std::find(text, end, '.') - text);
  if (point < int_digits) out.append(static_cast<std::size_t>(int_digits - point), '0');
  out.append(text, end);
}

}  // namespace

void append_data_line(std::string& out, const Cell& phase, const Cell& mag) {
  append_fixed(out, phase, 1, 6);
  if (!phase.empty()) out += ' ';
  append_fixed(out, mag, 3, 4);
  out += "\r\n";
}

std::string data_line(const Cell& phase, const Cell& mag) {
  std::string line;
  append_data_line(line, phase, mag);
  return line;
}

std::string shortest_number(double x) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
  return std::string(buffer, result.ptr);
}

std::string bin_phase_text(double x) {
  char buffer[buffer_size];
  const auto result = std::to_chars(buffer, buffer + buffer_size, x, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

}  // namespace tessivar
