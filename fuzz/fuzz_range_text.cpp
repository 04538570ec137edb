// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The range box's leading-number conversion on arbitrary text: never NaN; 0
// exactly when no number leads; otherwise the value of the leading spelling,
// which reads back to itself.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/text/number_text.h"
#include "check.h"

using namespace tessivar::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double value = tessivar::leading_number(text);
  check(!std::isnan(value), "range text gave NaN");

  std::string_view rest = text;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  const std::size_t length = tessivar::decimal_prefix_length(rest);
  if (length == 0) {
    check(value == 0.0, "no leading number but not 0");
    return 0;
  }
  const auto whole = tessivar::parse_decimal(rest.substr(0, length));
  if (whole) {
    check(*whole == value || (*whole == 0 && value == 0),
          "leading number differs from its spelling's value");
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    check(tessivar::leading_number(
              std::string_view(buffer, static_cast<std::size_t>(end - buffer))) == value,
          "value does not read back");
  } else {
    check(std::isinf(value), "an unreadable spelling that is not too large");
  }
  return 0;
}
