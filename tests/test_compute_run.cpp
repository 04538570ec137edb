// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/data_line.h"
#include "analysis/run_error.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

using testing::RecordingHost;
using testing::TempDir;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text does not end in CR LF";
  return lines;
}

// n observations "phase mag" one per line, phase from first stepping by step.
std::string observations(int n, double first, double step, double mag = 12.0) {
  std::string text;
  for (int i = 0; i < n; ++i) text += data_line(first + step * i, mag);
  return text;
}

class ComputeRun : public ::testing::Test {
 protected:
  // Runs with the given file contents and range text; returns the error, if any.
  std::optional<RunError> run(const std::string& bytes, const std::string& range = "1.0") {
    host.file_name = dir.write("run.dat", bytes);
    host.range = range;
    return run_named();
  }
  std::optional<RunError> run_named() {
    try {
      analysis.compute_run();
    } catch (const RunError& e) {
      return e;
    }
    return std::nullopt;
  }

  TempDir dir;
  RecordingHost host;
  PhaseBinAnalysis analysis{host};
};

TEST_F(ComputeRun, ThreeObservationsAcrossPhaseZero) {
  ASSERT_FALSE(run("0.002 10.0\r\n0.500 11.0\r\n0.998 12.0\r\n"));
  EXPECT_EQ(host.echo, "0.002000 010.0000\r\n0.500000 011.0000\r\n0.998000 012.0000\r\n");
  EXPECT_EQ(analysis.data_count.value(), 4.0);
  EXPECT_EQ(analysis.raw_phase[4].value(), 1.002);
  const auto lines = lines_of(host.listing);
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines[0], "0.000000 010.0000");
  EXPECT_EQ(lines[50], "0.500000 011.0000");
  // Bin 100 is swept: it holds 0.998 and the copy of 0.002 at 1.002.
  EXPECT_EQ(lines[100], "1.000000 011.0000");
  for (int k : {1, 49, 51, 99}) EXPECT_EQ(lines[static_cast<std::size_t>(k)], "") << k;
  EXPECT_EQ(host.pointers, (std::vector<Pointer>{Pointer::busy, Pointer::normal}));
}

TEST_F(ComputeRun, RangeTextFixesTheBins) {
  struct Case {
    const char* range;
    std::size_t lines;
  };
  const Case cases[] = {
      {"1.0", 101}, {"0", 1},   {"-1", 0},      {"-0.001", 0},     {"0.29", 30},  {"abc", 1},
      {"2.0", 201}, {"2", 201}, {"2.005", 201}, {" 0.5 days", 51}, {"-1e999", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    ASSERT_FALSE(run("0.29 10.0\n", c.range));
    EXPECT_EQ(lines_of(host.listing).size(), c.lines);
  }
  // The last bin of 0.29 is not lost to 100 * 0.29 = 28.999999999999996.
  ASSERT_FALSE(run("0.29 10.0\n", "0.29"));
  EXPECT_EQ(lines_of(host.listing)[29], "0.290000 010.0000");
}

TEST_F(ComputeRun, RangePastTheLastBinFailsBeforeTheFileIsOpened) {
  for (const char* range : {"2.01", "3", "1e999"}) {
    SCOPED_TRACE(range);
    host.file_name = (dir.path() / "not-there.dat").string();
    host.range = range;
    const auto error = run_named();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), ErrorNumber::capacity);
    EXPECT_EQ(error->what(), "the phase range ends at " +
                                 std::string(range == std::string("1e999") ? "inf" : range) +
                                 ", past the last bin, 2.00");
    EXPECT_EQ(host.pointers.back(), Pointer::normal);
  }
}

TEST_F(ComputeRun, BinsAreOpenOnBothSides) {
  // 0.005 is the edge of bins 0 and 1, in neither, and not copied; 0.0049 is both.
  ASSERT_FALSE(run("0.0049 10.0\n0.005 20.0\n0.0051 30.0\n", "0.01"));
  EXPECT_EQ(analysis.data_count.value(), 4.0);
  EXPECT_EQ(host.listing, "0.000000 010.0000\r\n0.010000 030.0000\r\n");
}

TEST_F(ComputeRun, EmptyFileGivesEmptyEchoAndEmptyBins) {
  ASSERT_FALSE(run(""));
  EXPECT_EQ(host.echo, "");
  EXPECT_EQ(host.echo_sets, 1);
  EXPECT_EQ(analysis.data_count.value(), 0.0);
  std::string empty_bins;
  for (int k = 0; k <= 100; ++k) empty_bins += "\r\n";
  EXPECT_EQ(host.listing, empty_bins);
}

TEST_F(ComputeRun, ASecondRunShowsNothingOfTheFirst) {
  // The first file leaves raw slots with phases below 0.005 and fills bin 50.
  ASSERT_FALSE(run("0.001 9.0\n0.002 9.5\n0.500 11.0\n0.600 12.0\n"));
  EXPECT_EQ(lines_of(host.listing)[50], "0.500000 011.0000");
  EXPECT_EQ(analysis.data_count.value(), 6.0);

  ASSERT_FALSE(run("0.300 13.0\n"));
  const auto lines = lines_of(host.listing);
  EXPECT_EQ(host.echo, "0.300000 013.0000\r\n");
  EXPECT_EQ(analysis.data_count.value(), 1.0);  // old slots below 0.005 are not copied
  EXPECT_EQ(lines[30], "0.300000 013.0000");
  for (int k : {0, 50, 60, 100}) EXPECT_EQ(lines[static_cast<std::size_t>(k)], "") << k;
  // Raw slots past this run's data still hold the first file's values.
  EXPECT_EQ(analysis.raw_phase[3].value(), 0.5);

  ASSERT_FALSE(run(""));  // and an empty file does not bring them back
  EXPECT_EQ(analysis.data_count.value(), 0.0);
  EXPECT_EQ(lines_of(host.listing)[50], "");
}

TEST_F(ComputeRun, Capacities) {
  // 5000 observations at or above 0.005 fit exactly.
  ASSERT_FALSE(run(observations(5000, 0.01, 0.0003)));
  EXPECT_EQ(analysis.data_count.value(), 5000.0);

  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
    bool echoed;
  };
  // The run stops before it reads past the last slot: the message says where
  // the data goes on, whatever is there.
  const auto past_5000 = [&](int line) {
    return "data file \"" + (dir.path() / "run.dat").string() + "\", line " + std::to_string(line) +
           ": the data goes on after observation 5000, the most a run can take";
  };
  const std::string full = observations(5000, 0.01, 0.0003);
  const Case cases[] = {
      {"5001 observations", observations(5001, 0.01, 0.0003), past_5000(5001), false},
      {"5000 and a bad field", full + "12x\n", past_5000(5001), false},
      {"5000 and a lone number", full + "0.5\n", past_5000(5001), false},
      {"5000, blank lines, more", full + "\n\n  0.5 12\n", past_5000(5003), false},
      {"5000 and more on the same line", full.substr(0, full.size() - 2) + " 0.5 12\r\n",
       past_5000(5000), false},
      {"5000 observations and a copy",
       observations(1, 0.001, 0.0) + observations(4999, 0.01, 0.0003),
       "the 5000 observations and their copies at phase + 1 (for phases below 0.005) need more "
       "than the 5000 raw slots",
       true},
      {"1001 in one bin", observations(1001, 0.5, 0.0),
       "more than 1000 observations fall in the bin at phase 0.50, the most one bin can take",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.echo_sets = 0;
    const auto error = run(c.bytes);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), ErrorNumber::capacity);
    EXPECT_EQ(error->what(), c.message);
    EXPECT_EQ(host.echo_sets, c.echoed ? 1 : 0);
    EXPECT_EQ(host.pointers.back(), Pointer::normal);
  }

  ASSERT_FALSE(run(observations(1000, 0.5, 0.0, 12.25)));  // a full bin is fine
  EXPECT_EQ(lines_of(host.listing)[50], "0.500000 012.2500");
}

TEST_F(ComputeRun, NumbersIgnoreTheProcessLocale) {
  const char* saved = std::setlocale(LC_ALL, nullptr);
  const std::string previous = saved != nullptr ? saved : "C";
  const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (german == nullptr) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");  // the C library now writes 0,25
  const auto error = run("0.25 12.5\n", "0.5");
  std::setlocale(LC_ALL, previous.c_str());
  ASSERT_FALSE(error);
  EXPECT_EQ(host.echo, "0.250000 012.5000\r\n");
  EXPECT_EQ(lines_of(host.listing).size(), 51u);
  EXPECT_EQ(lines_of(host.listing)[25], "0.250000 012.5000");
}

}  // namespace
}  // namespace tessivar
