// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Observations left out by the observer: the file of them, and every reader
// leaving out exactly those rows.
#include "analysis/series/exclusions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/run_error.h"
#include "analysis/series/fold.h"
#include "analysis/series/folded_series.h"
#include "analysis/series/time_series.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

// Lines 2..7 of a two-band series; line 5 is a V row, line 6 a B row.
constexpr const char* series_csv =
    "JD,mag,band\n"
    "2459000.10,12.00,V\n"
    "2459000.35,12.50,V\n"
    "2459000.60,12.25,B\n"
    "2459000.85,15.90,V\n"
    "2459001.10,12.10,B\n"
    "2459001.35,12.40,V\n";

std::vector<long> lines_read(const std::string& file, TimeSeriesOptions options) {
  std::vector<long> lines;
  for (const TimeSeriesRow& r : read_time_series(file, options).rows) lines.push_back(r.line);
  return lines;
}

TEST(Exclusions, FileReadsBackAsWritten) {
  const testing::TempDir dir;
  const std::string file = dir.write("x.exclude",
                                     "# left out\n"
                                     "line 9\n\n"
                                     "  line 4   # a cosmic ray\n"
                                     "2459000.85\r\n"
                                     "line 4\n"
                                     "2.4590001e6\n");
  const Exclusions x = read_exclusions(file);
  EXPECT_EQ(x.lines, (std::vector<long>{4, 9}));
  EXPECT_EQ(x.times, (std::vector<double>{2459000.1, 2459000.85}));
  EXPECT_EQ(x.source, file);
  const std::string again = dir.write("again.exclude", exclusions_text(x));
  const Exclusions y = read_exclusions(again);
  EXPECT_EQ(y.lines, x.lines);
  EXPECT_EQ(y.times, x.times);
  // As a Windows editor saves it: a byte-order mark first, CR LF lines.
  const Exclusions z =
      read_exclusions(dir.write("bom.exclude", "\xEF\xBB\xBFline 4\r\nline 9\r\n"));
  EXPECT_EQ(z.lines, (std::vector<long>{4, 9}));
}

TEST(Exclusions, BadEntriesNameTheirLine) {
  const testing::TempDir dir;
  struct Case {
    const char* entry;
  } cases[] = {{"line"}, {"line 0"}, {"line 4.5"}, {"line4"}, {"row 4"}, {"12:00"}, {"nan"}};
  for (const Case& c : cases) {
    const std::string file = dir.write("bad.exclude", std::string("line 2\n") + c.entry + "\n");
    try {
      read_exclusions(file);
      ADD_FAILURE() << c.entry << " was read";
    } catch (const RunError& e) {
      EXPECT_NE(std::string(e.what()).find("line 2 of the exclusions"), std::string::npos)
          << e.what();
    }
  }
}

TEST(Exclusions, EveryReaderLeavesOutTheListedRows) {
  const testing::TempDir dir;
  const std::string series = dir.write("star.csv", series_csv);
  TimeSeriesOptions options;
  options.band = "V";
  EXPECT_EQ(lines_read(series, options), (std::vector<long>{2, 3, 5, 7}));

  // By line and by time (within a tenth of a microday), across bands.
  options.exclude_file = dir.write("x.exclude", "line 5\n2459000.6000000004\n");
  EXPECT_EQ(lines_read(series, options), (std::vector<long>{2, 3, 7}));
  const TimeSeries read = read_time_series(series, options);
  EXPECT_EQ(read.excluded_count, 2);  // the B row too: counted before the band filter

  // The fold takes what the reader keeps, and says what it left out.
  FoldSettings fold;
  fold.series = options;
  fold.period = 0.5;
  const FoldedSeries folded = fold_time_series(series, fold);
  EXPECT_EQ(folded.time.size(), 3u);
  EXPECT_EQ(folded.provenance.excluded_count, 2);
  EXPECT_EQ(folded.provenance.exclusions, *options.exclude_file);

  // In memory, as the window holds them.
  auto x = std::make_shared<Exclusions>();
  x->add_line(3);
  options.exclude = x;
  EXPECT_EQ(lines_read(series, options), (std::vector<long>{2, 5, 7}));
}

// A FITS light curve's rows, read from its columns, are left out alike.
TEST(Exclusions, AFitsTablesRowsAreLeftOutAlike) {
  const testing::TempDir dir;
  const std::string fits = std::string(TESSIVAR_EXAMPLES) + "/tess-planet.fits";
  TimeSeriesOptions options;
  const std::vector<long> all = lines_read(fits, options);
  ASSERT_GT(all.size(), 100u);
  options.exclude_file = dir.write(
      "x.exclude", "line " + std::to_string(all[3]) + "\nline " + std::to_string(all[7]) + "\n");
  std::vector<long> expected = all;
  expected.erase(expected.begin() + 7);
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(lines_read(fits, options), expected);
  options.exclude_file = dir.write("y.exclude", "line 99999999\n");
  EXPECT_THROW(lines_read(fits, options), RunError);
}

TEST(Exclusions, AnotherFilesListIsAnError) {
  const testing::TempDir dir;
  const std::string series = dir.write("star.csv", series_csv);
  TimeSeriesOptions options;
  options.mixed_bands = true;
  options.exclude_file = dir.write("other.exclude", "line 40\n2451000.5\n");
  try {
    read_time_series(series, options);
    FAIL() << "read";
  } catch (const RunError& e) {
    EXPECT_EQ(std::string(e.what()), "no row of \"" + series +
                                         "\" is among the 2 exclusions of \"" +
                                         *options.exclude_file + "\": they are another file's");
  }
}

TEST(Exclusions, AutoTakesTheSeriesOwnFileWhereThereIsOne) {
  const testing::TempDir dir;
  const std::string series = dir.write("star.csv", series_csv);
  TimeSeriesOptions options;
  options.mixed_bands = true;
  options.exclude_file = "auto";
  EXPECT_EQ(lines_read(series, options).size(), 6u);  // none saved: every row
  dir.write("star.csv.exclude", "line 2\n");
  EXPECT_EQ(exclusions_file_of(series), series + ".exclude");
  EXPECT_EQ(lines_read(series, options), (std::vector<long>{3, 4, 5, 6, 7}));
}

}  // namespace
}  // namespace tessivar
