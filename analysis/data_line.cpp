// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/data_line.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace tessivar {
namespace {

// Room for the integer digits of the largest double plus sign, point and decimals.
constexpr int buffer_size = 400;

__extension__ using uint128 = unsigned __int128;

constexpr std::uint64_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// Writes |x| correctly rounded to `decimals` places, ties to even, as a whole
// number of units of 10^-decimals, into digits (most significant first), and
// returns their count; 0 when |x| is too large for this exact integer path.
// |x| = m * 2^e with m < 2^53 and 10^decimals < 2^20, so m * 10^decimals and
// the shifts below stay inside 128 bits and every step is exact.
int scaled_digits(double x, int decimals, char* digits) {
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const auto biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t m = biased == 0 ? mantissa : mantissa | (std::uint64_t{1} << 52);
  const int e = (biased == 0 ? 1 : biased) - 1075;
  const uint128 product = static_cast<uint128>(m) * powers_of_ten[decimals];
  uint128 units = 0;
  if (e >= 0) {
    if (e > 50) return 0;
    units = product << e;
  } else if (-e < 74) {  // from 2^-74 on, product / 2^-e is below one half
    const int shift = -e;
    units = product >> shift;
    const uint128 rest = product - (units << shift);
    const uint128 half = static_cast<uint128>(1) << (shift - 1);
    if (rest > half || (rest == half && (units & 1) != 0)) ++units;
  }
  char reversed[48];
  int n = 0;
  while (units > UINT64_MAX) {  // rare: 128-bit division is slow
    reversed[n++] = static_cast<char>('0' + static_cast<int>(units % 10));
    units /= 10;
  }
  static constexpr char pairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  auto low = static_cast<std::uint64_t>(units);
  while (low >= 100) {
    const auto pair = static_cast<std::size_t>(low % 100) * 2;
    low /= 100;
    reversed[n++] = pairs[pair + 1];
    reversed[n++] = pairs[pair];
  }
  if (low >= 10) {
    reversed[n++] = pairs[low * 2 + 1];
    reversed[n++] = pairs[low * 2];
  } else {
    reversed[n++] = static_cast<char>('0' + low);
  }
  for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
  return n;
}

void append_fixed(std::string& out, const Cell& cell, int int_digits, int decimals) {
  if (cell.empty()) return;
  const double x = cell.value();
  char digits[48];
  const int n = std::isfinite(x) ? scaled_digits(x, decimals, digits) : 0;
  if (n > 0) {
    // Assembled in place and appended once: this runs for every line of a pane.
    char text[64];
    char* p = text;
    if (std::signbit(x)) *p++ = '-';  // as printf: -0.0000001 shows as -0.000000
    const int whole = std::max(n - decimals, 0);
    for (int i = whole; i < int_digits; ++i) *p++ = '0';
    p = std::copy(digits, digits + whole, p);
    *p++ = '.';
    for (int i = n; i < decimals; ++i) *p++ = '0';
    p = std::copy(digits + whole, digits + n, p);
    out.append(text, p);
    return;
  }
  // Beyond 2^103 or so: the standard library's exact fixed formatting.
  char buffer[buffer_size];
  const auto result =
      std::to_chars(buffer, buffer + buffer_size, x, std::chars_format::fixed, decimals);
  const char* text = buffer;
  const char* end = result.ptr;
  if (*text == '-') {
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
