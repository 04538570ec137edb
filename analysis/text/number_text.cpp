// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/text/number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// The common spelling, a few digits with an optional fraction of a few more
// ("0.123456", "10.5", "12"), is read eight bytes at a time: which bytes are
// digits, and the digits' value, each from a few word operations instead of a
// loop per byte. Anything else (8 or more digits on a side, an exponent, a
// text too short to load from) is left to the byte-by-byte pass. Both give
// the same double: the digits and the power of ten are exact, so one division
// rounds once, correctly.
namespace {

std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;  // first byte lowest
}

// Leading digit bytes of word, 0 to 8.
unsigned digit_run(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  // A byte is a digit when its high nibble is 3 and its low one at most 9;
  // each test leaves a byte nonzero where it fails, with no carry between bytes.
  const std::uint64_t high = (word & 0xF0 * ones) ^ 0x30 * ones;
  const std::uint64_t low = ((word & 0x0F * ones) + 0x06 * ones) & 0x10 * ones;
  const std::uint64_t other = high | low;
  const std::uint64_t flagged = (((other & 0x7F * ones) + 0x7F * ones) | other) & 0x80 * ones;
  return flagged == 0 ? 8U : static_cast<unsigned>(std::countr_zero(flagged)) / 8U;
}

// Value of the first count (0..7) digit bytes of word.
std::uint64_t digits_value(std::uint64_t word, unsigned count) {
  if (count == 0) return 0;
  // Right-aligned in the eight bytes, leading bytes zero: one eight-digit number.
  // Then pairs, quads and the whole, each a multiply and a shift.
  std::uint64_t v = (word - 0x3030303030303030) << (8 * (8 - count));
  v = v * 10 + (v >> 8);
  constexpr std::uint64_t pair = 0x000000FF000000FF;
  return ((v & pair) * (100 + (1000000ULL << 32)) + ((v >> 16) & pair) * (1 + (10000ULL << 32))) >>
         32;
}

// The fast form of leading_decimal: its length, or 0 when it does not apply.
// s holds at least 17 bytes, all that the two loads can reach.
std::size_t short_decimal(const char* s, double& value) {
  static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
  static constexpr std::uint64_t scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  const char* p = s;
  if (*p == '+' || *p == '-') ++p;
  const std::uint64_t whole = load8(p);
  const unsigned whole_digits = digit_run(whole);
  if (whole_digits == 8) return 0;
  std::uint64_t digits = digits_value(whole, whole_digits);
  const char* end = p + whole_digits;
  unsigned fraction_digits = 0;
  if (*end == '.') {
    const std::uint64_t fraction = load8(end + 1);
    fraction_digits = digit_run(fraction);
    if (fraction_digits == 8) return 0;
    digits = digits * scales[fraction_digits] + digits_value(fraction, fraction_digits);
    end += 1 + fraction_digits;
  }
  if (whole_digits + fraction_digits == 0 || *end == 'e' || *end == 'E') return 0;
  const double v = static_cast<double>(digits) / powers[fraction_digits];
  value = *s == '-' ? -v : v;
  return static_cast<std::size_t>(end - s);
}

}  // namespace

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
  if (s.size() >= 17) {
    if (const std::size_t length = short_decimal(s.data(), value)) return length;
  }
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
