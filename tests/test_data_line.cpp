// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/data_line.h"

namespace tessivar {
namespace {

TEST(DataLine, Patterns) {
  struct Case {
    double phase;
    double mag;
    const char* line;
  };
  const Case cases[] = {
      {0.5, 12.3456, "0.500000 012.3456\r\n"},
      {0.12345678, 9.1, "0.123457 009.1000\r\n"},
      {0, 0, "0.000000 000.0000\r\n"},
      {-0.25, 100, "-0.250000 100.0000\r\n"},
      {0.5, -5.25, "0.500000 -005.2500\r\n"},
      {0.5, 1234.5, "0.500000 1234.5000\r\n"},
      {-0.0000001, 10, "-0.000000 010.0000\r\n"},
      {12.5, 1e20, "12.500000 100000000000000000000.0000\r\n"},
      // Exact binary ties round to even: 2^-7 = 0.0078125, 1/32 = 0.03125, 3/32 = 0.09375.
      {0.0078125, 0.03125, "0.007812 000.0312\r\n"},
      {0.0234375, 0.09375, "0.023438 000.0938\r\n"},
      // 12.299999999999999 is just below 12.3 and still shows as 12.3000.
      {0.3, 12.299999999999999, "0.300000 012.3000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(data_line(c.phase, c.mag), c.line);
  }
}

// The data line against the C library's printf, an implementation of exact
// fixed formatting independent of the one it uses, on doubles of every size
// and on exact ties. printf pads with zeros after the sign, as the patterns do.
TEST(DataLine, RoundsExactlyAsPrintf) {
  const auto reference = [](double phase, double mag) {
    const auto fixed = [](double x, int int_digits, int decimals) {
      char buffer[400];
      const int width = (std::signbit(x) ? 1 : 0) + int_digits + 1 + decimals;
      const int n = std::snprintf(buffer, sizeof buffer, "%0*.*f", width, decimals, x);
      return std::string(buffer, static_cast<std::size_t>(n));
    };
    return fixed(phase, 1, 6) + " " + fixed(mag, 3, 4) + "\r\n";
  };
  std::mt19937_64 random(42);
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                -0.5,
                                1e-7,
                                -1e-7,
                                5e-7,
                                0.00005,
                                999.99995,
                                9.99999949999,
                                0x1p50,
                                0x1p60,
                                0x1p62,
                                0x1p63,
                                0x1p64,
                                0x1p70,
                                1e20,
                                1e300,
                                -1e300,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::denorm_min()};
  for (int i = 0; i < 200000; ++i) {
    const int scale = static_cast<int>(random() % 90) - 60;  // 2^-60 .. 2^29
    const double x = std::ldexp(static_cast<double>(random() >> 11), scale - 53);
    values.push_back(random() % 2 != 0 ? -x : x);
    // Exact ties: odd multiples of 1/32 end in a 5 at the fifth decimal, of 1/128 at the seventh.
    values.push_back(static_cast<double>(2 * (random() % 100000) + 1) /
                     (random() % 2 != 0 ? 32.0 : 128.0));
  }
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const double phase = values[i];
    const double mag = values[i + 1];
    ASSERT_EQ(data_line(phase, mag), reference(phase, mag)) << std::hexfloat << phase << " " << mag;
  }
}

TEST(DataLine, EmptyCellsPrintNothing) { EXPECT_EQ(data_line(Cell{}, Cell{}), "\r\n"); }

}  // namespace
}  // namespace tessivar
