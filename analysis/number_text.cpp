/*
 * Turns decimal text into doubles without regard to the locale. One scanner,
 * decimal_prefix_length(), decides how much of a text is a number, and convert() then works only
 * on what it accepted. parse_decimal() demands that the whole text match and the value be finite,
 * while leading_number() takes whatever number the text begins with.
 */
#include "analysis/number_text.h"

#include <charconv>
#include <cmath>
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
  // Leading zeros are not counted: "0012" has two integer digits, so its exponent is 1.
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
    // The cap keeps a long run of exponent digits from overflowing the long.
    for (; p < s.size(); ++p) exponent = std::min(exponent * 10 + (s[p] - '0'), 1000000L);
    if (negative) exponent = -exponent;
  }
  // "123e400" gives 2 + 400 = 402, and "0.001e-400" gives -3 - 400 = -403.
  return (int_digits > 0 ? int_digits - 1 : -(lead_zeros + 1)) + exponent;
}

// Value of a spelling already known to be well formed; +-inf when too large.
double convert(std::string_view s) {
  const bool negative = s.front() == '-';
  std::string_view unsigned_part = s;
  // from_chars accepts no plus sign, so either sign is removed here and a minus is put back at the
  // end.
  if (s.front() == '+' || s.front() == '-') unsigned_part.remove_prefix(1);
  double value = 0.0;
  const auto [ptr, ec] =
      std::from_chars(unsigned_part.data(), unsigned_part.data() + unsigned_part.size(), value);
  (void)ptr;
  // from_chars reports overflow and underflow with the same code and leaves value untouched, so
  // the exponent's sign picks zero or infinity.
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
    // A point counts only with a digit on either side: "5." and ".5" are taken whole, "." not at
    // all.
    if (digits > 0) p = q;
  }
  if (digits == 0) return 0;
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < s.size() && (s[q] == '+' || s[q] == '-')) ++q;
    std::size_t r = q;
    while (r < s.size() && is_digit(s[r])) ++r;
    // An exponent without digits stays outside the number: "2e+" has length 1.
    if (r > q) p = r;
  }
  return p;
}

std::optional<double> parse_decimal(std::string_view text) {
  if (text.empty() || decimal_prefix_length(text) != text.size()) return std::nullopt;
  const double value = convert(text);
  // "1e999" is refused here, whereas "1e-999" passes as 0.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Text without a number gives 0, and trailing text is ignored: " 12abc" gives 12. Unlike
// parse_decimal(), this can return an infinity.
double leading_number(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
  text.remove_prefix(start);
  const std::size_t length = decimal_prefix_length(text);
  return length == 0 ? 0.0 : convert(text.substr(0, length));
}

}  // namespace tessivar
