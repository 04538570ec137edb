// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tessivar {

// Numbers are spelled the same in the data file and the range box, in every
// locale: optional sign, digits with an optional fraction (or a fraction
// alone), optional exponent. "." is always the decimal point.

// Length of the longest prefix of text that spells a number; 0 if none does.
std::size_t decimal_prefix_length(std::string_view text);

// The value of text if all of it spells a finite number. Values too small for
// a double read as zero of the same sign; values too large give nothing.
std::optional<double> parse_decimal(std::string_view text);

// Length of the longest prefix of text that spells a number (0 if none does)
// and, when there is one, its value in value: +-infinity when too large, a
// zero of the same sign when too small.
std::size_t leading_decimal(std::string_view text, double& value);

// The leading-number value of a text: spaces and tabs skipped, then the longest
// leading run that spells a number; 0 when there is none (" 0.75xyz" is 0.75,
// "abc" is 0). A spelled value beyond the range of double gives +-infinity.
double leading_number(std::string_view text);

}  // namespace tessivar
