// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/text/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace tessivar {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Decimal exponent of the first significant digit of a well-formed spelling,
// saturated far beyond any double: decides whether an out-of-range value was
// too large or too small.
long scientific_exponent(std::string_view s) {
  std::size_t p = 0;
  if (s[p] == '+' || s[p] == '-') ++p;
  long int_digits = 0;
  bool seen = false;
  long lead_zeros = 0;
  for (; p < s.size() && is_digit(s[p]); ++p) {
    if (s[p] != '0') seen = true;
    if (seen) ++int_digits;
  }
  if (p < s.size() && s[p] == '.') {
    for (++p; p < s.size() && is_digit(s[p]) && !seen; ++p) {
      if (s[p] == '0')
        ++lead_zeros;
      else
        seen = true;
    }
    while (p < s.size() && is_digit(s[p])) ++p;
  }
  long exponent = 0;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    const bool negative = s[p] == '-';
    if (s[p] == '+' || s[p] == '-') ++p;
    for (; p < s.size(); ++p) exponent = std::min(exponent * 10 + (s[p] - '0'), 1000000L);
    if (negative) exponent = -exponent;
  }
  return (int_digits > 0 ? int_digits - 1 : -(lead_zeros + 1)) + exponent;
}

// Value of a spelling already known to be well formed; +-inf when too large.
double convert(std::string_view s) {
  const bool negative = s.front() == '-';
  std::string_view unsigned_part = s;
  if (s.front() == '+' || s.front() == '-') unsigned_part.remove_prefix(1);
  double value = 0.0;
  const auto [ptr, ec] =
      std::from_chars(unsigned_part.data(), unsigned_part.data() + unsigned_part.size(), value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    value = scientific_exponent(s) < 0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return negative ? -value : value;
}

}  // namespace

std::size_t decimal_prefix_length(std::string_view s) {
  std::size_t p = 0;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) ++p;
  const std::size_t int_start = p;
  while (p < s.size() && is_digit(s[p])) ++p;
  std::size_t digits = p - int_start;
  if (p < s.size() && s[p] == '.') {
    std::size_t q = p + 1;
    while (q < s.size() && is_digit(s[q])) ++q;
    digits += q - p - 1;
    if (digits > 0) p = q;
  }
  if (digits == 0) return 0;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
    std::size_t r = q;
    while (r < s.size() && is_digit(s[r])) ++r;
    if (r > q) p = r;
  }
  return p;
}

// One pass over the spelling, as decimal_prefix_length reads it, gathering
// the digits as it goes. When there are at most 19 of them, their value fits
// 53 bits and the decimal exponent lies within +-22, both the digits and the
// power of ten are exact doubles, so one multiplication or division rounds
// once, correctly: the same double that from_chars gives. Anything else is
// left to convert().
std::size_t leading_decimal(std::string_view s, double& value) {
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  std::uint64_t digits = 0;  // wraps past 19 digits, and is then not used
  const char* const whole_start = p;
  for (; p < end && is_digit(*p); ++p) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  long count = p - whole_start;
  long exponent = 0;
  if (p < end && *p == '.') {
    const char* q = p + 1;
    const char* const fraction_start = q;
    for (; q < end && is_digit(*q); ++q) digits = digits * 10 + static_cast<unsigned>(*q - '0');
    exponent = -(q - fraction_start);
    count += q - fraction_start;
    if (count > 0) p = q;
  }
  if (count == 0) return 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool negative = q < end && *q == '-';
    if (q < end && (*q == '+' || *q == '-')) ++q;
    long written = 0;
    const char* r = q;
    for (; r < end && is_digit(*r); ++r) written = std::min(written * 10 + (*r - '0'), 1000000L);
    if (r > q) {
      p = r;
      exponent += negative ? -written : written;
    }
  }
  const auto length = static_cast<std::size_t>(p - begin);
  if (count <= 19 && digits <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    const double d = static_cast<double>(digits);
    const double v = exponent < 0 ? d / powers[-exponent] : d * powers[exponent];
    value = *begin == '-' ? -v : v;
  } else {
    value = convert(s.substr(0, length));
  }
  return length;
}

std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty() || decimal_prefix_length(text) != text.size()) return std::nullopt;
  const double value = convert(text);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

double leading_number(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  text.remove_prefix(start);
  const std::size_t length = decimal_prefix_length(text);
  return length == 0 ? 0.0 : convert(text.substr(0, length));
}

}  // namespace tessivar
