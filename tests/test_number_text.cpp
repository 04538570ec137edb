// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(LeadingNumber, RangeTexts) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1.0", 1.0},     {"", 0.0},       {"abc", 0.0},     {" 0.75xyz", 0.75}, {"\t -1", -1.0},
      {"+.5", 0.5},     {"5.", 5.0},     {"1e", 1.0},      {"1e+", 1.0},       {"2e-1x", 0.2},
      {"1.5.3", 1.5},   {".", 0.0},      {"-", 0.0},       {"1,5", 1.0},       {"0x10", 0.0},
      {"inf", 0.0},     {"nan", 0.0},    {"00.290", 0.29}, {"\n1", 0.0},       {"1e999", inf},
      {"-1e999", -inf}, {"1e-999", 0.0}, {"2E0", 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(leading_number(c.text), c.value);
  }
  EXPECT_TRUE(std::signbit(leading_number("-1e-999")));
}

TEST(ParseDecimal, AcceptsOnlyAWholeFiniteNumber) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"12", 12.0},
      {"-0.5", -0.5},
      {"+3", 3.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"1E-3", 0.001},
      {"2e-400", 0.0},
      {"0.1", 0.1},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"12x", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"1e999", std::nullopt},
      {"1e", std::nullopt},
      {"--1", std::nullopt},
      {"1.2.3", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"1,5", std::nullopt},
      {"0x1p3", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal(c.text), c.value);
  }
}

// leading_decimal on text against the grammar and std::from_chars, bit for bit.
void expect_grammar_and_from_chars(const std::string& text) {
  SCOPED_TRACE(text);
  double value = -7.0;
  const std::size_t length = leading_decimal(text, value);
  ASSERT_EQ(length, decimal_prefix_length(text));
  if (length == 0) return;
  const std::size_t sign = text[0] == '+' || text[0] == '-' ? 1 : 0;
  double expected = 0.0;
  const auto [end, error] = std::from_chars(text.data() + sign, text.data() + length, expected);
  ASSERT_EQ(end, text.data() + length);
  if (error != std::errc{}) return;  // out of range: the tables above cover it
  if (text[0] == '-') expected = -expected;
  ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected));
}

std::string random_digits(std::mt19937_64& random, int count) {
  std::string d;
  for (int i = 0; i < count; ++i) d += static_cast<char>('0' + random() % 10);
  return d;
}

// The one-pass reader on spellings around its exact range: digit counts near
// 19 and 2^53, exponents near +-22, leading zeros, signs and a trailing character.
TEST(LeadingDecimal, MatchesTheGrammarAndFromCharsBitForBit) {
  std::mt19937_64 random(11);
  const char* const tails[] = {"", " ", "x", ",", "e", "e+", "."};
  for (int i = 0; i < 200000; ++i) {
    std::string text;
    if (random() % 3 == 0) text += "+-"[random() % 2];
    if (random() % 4 == 0) text += std::string(random() % 4, '0');
    text += random_digits(random, static_cast<int>(random() % 22));
    if (random() % 2 == 0) {
      text += '.';
      text += random_digits(random, static_cast<int>(random() % 22));
    }
    if (random() % 3 == 0) {
      text += "eE"[random() % 2];
      if (random() % 2 == 0) text += "+-"[random() % 2];
      text += std::to_string(random() % 30);
    }
    text += tails[random() % std::size(tails)];
    ASSERT_NO_FATAL_FAILURE(expect_grammar_and_from_chars(text));
  }
}

// Short spellings in a long text, as fields stand in a data file: up to
// nine digits a side, and after them every byte next to a digit's code
// ('/', ':', '0' | 0x80 ...), a point, an exponent, or more of the file.
TEST(LeadingDecimal, ShortFieldsInALongTextMatchFromCharsBitForBit) {
  std::mt19937_64 random(12);
  const std::string next[] = {
      " ",  "\t", "\r\n", ",",  "/",  ":",     "\x2f", "\x3a", "\xb5", "\x80", "\x7f",
      "e",  "E",  "e-3 ", "e+", "E7", ".",     ".5",   "x",    "+",    "-",    std::string(1, '\0'),
      "?5", "@",  "\xff", "0",  "99", "..0e1", "d",    "e9999"};
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    if (random() % 4 == 0) text += "+-"[random() % 2];
    text += random_digits(random, static_cast<int>(random() % 10));
    if (random() % 4 != 0) {
      text += '.';
      text += random_digits(random, static_cast<int>(random() % 10));
    }
    text += next[random() % std::size(next)];
    // The rest of the line and the next, so that both loads lie inside the text.
    text += " 10.1234\n0.531 12";
    ASSERT_NO_FATAL_FAILURE(expect_grammar_and_from_chars(text));
  }
}

}  // namespace
}  // namespace tessivar
