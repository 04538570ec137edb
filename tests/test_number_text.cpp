#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "analysis/number_text.h"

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

}  // namespace
}  // namespace tessivar
