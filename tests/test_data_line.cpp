#include <gtest/gtest.h>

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

TEST(DataLine, EmptyCellsPrintNothing) { EXPECT_EQ(data_line(Cell{}, Cell{}), "\r\n"); }

}  // namespace
}  // namespace tessivar
