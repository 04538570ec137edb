// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/folded_series.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/data_line.h"
#include "analysis/output/result_format.h"
#include "analysis/run_error.h"
#include "analysis/series/fold.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

using testing::RecordingHost;
using testing::TempDir;

// A survey-style export: two bands, JD times out of order, an uncertainty,
// fainter-than rows, a quoted remark, columns the defaults find by name.
std::string survey_csv(int rows) {
  std::string text = "# exported\r\nJD,Magnitude,Uncertainty,Band,Remark\r\n";
  for (int i = 0; i < rows; ++i) {
    // The step of 7.31 wraps at 97, so times jump back: row 13 lies at 95.03 days and row 14 at
    // 5.34. Row 0 falls exactly on 2459000.0.
    const double t = 2459000.0 + std::fmod(i * 7.31, 97.0);
    const double mag = 11.0 + 0.4 * std::sin(t * 2.1) + (i % 2 ? 0.3 : 0.0);
    // Even rows are V and odd rows B. The quoted remark holds a comma, so a reader that splits on
    // bare commas would see an extra column.
    text += shortest_number(t) + "," + (i % 13 == 5 ? "<12.9" : shortest_number(mag)) + ",0.01," +
            (i % 2 ? "B" : "V") + "," + (i % 7 == 0 ? "\"cloudy, low\"" : "") + "\r\n";
  }
  return text;
}

// The same V rows take two routes to the bins: through FoldedSeriesHost in one step, and through
// fold_time_series, a written phased file and an ordinary run. Listing, echo and bins must agree
// to the character, so both routes have to fold, filter and order the rows alike.
TEST(FoldedSeries, BinsAsThePhasedFileItFoldsTo) {
  TempDir dir;
  const std::string series_file = dir.write("survey.csv", survey_csv(700));
  FoldSettings settings;
  settings.period = 0.3712345;
  settings.series.band = "V";

  // Straight from the time series.
  RecordingHost direct;
  direct.file_name = series_file;
  direct.range = "2.0";
  // The wrapper takes its file name from the host it wraps, and the run's listing and echo still
  // end up in that host, where they are compared below.
  FoldedSeriesHost series_host(direct, settings);
  PhaseBinAnalysis from_series(series_host, RunOptions{true, true});
  from_series.compute_run();

  // Folded to a file, then binned as any phased file.
  const FoldedSeries folded = fold_time_series(series_file, settings);
  RecordingHost via_file;
  via_file.file_name = dir.write("folded.dat", phased_file_text(folded.phase, folded.mag));
  via_file.range = "2.0";
  PhaseBinAnalysis from_file(via_file, RunOptions{true, true});
  from_file.compute_run();

  EXPECT_EQ(direct.listing, via_file.listing);
  EXPECT_EQ(direct.echo, via_file.echo);
  EXPECT_EQ(bins_csv(from_series.statistics()), bins_csv(from_file.statistics()));
  EXPECT_EQ(from_series.observations_read(), 350 - 27);  // the V rows, less the fainter-than
  EXPECT_EQ(series_host.skipped_count(), 27);
  EXPECT_EQ(series_host.first_skipped_line(), 21);  // row 18, the first fainter-than V row
  EXPECT_EQ(folded.skipped_count, 27);
  EXPECT_EQ(folded.epoch, 2459000.0);  // the first kept row's time
  // The file holds exactly the folded doubles, in file order.
  const RunObservations read = run_observations(from_file);
  EXPECT_EQ(read.phase, folded.phase);
  EXPECT_EQ(read.mag, folded.mag);
  // Index 1 is row 2, since row 1 is in band B. Its time offset, 14.62, is below 97 and so is not
  // wrapped.
  EXPECT_EQ(folded.phase[1], fold_phase(2459000.0 + 2 * 7.31, settings.period, folded.epoch));
}

TEST(FoldedSeries, EpochGivenAndTheClassicCapacity) {
  TempDir dir;
  std::string text = "t mag\n";
  for (int i = 0; i < 5001; ++i) text += std::to_string(i) + ".25 12\n";
  FoldSettings settings;
  settings.period = 1.0;
  // An epoch of 0 must count as given. Were it taken as unset, the first time, 0.25, would become
  // the epoch and the first phase would be 0 instead of 0.25.
  settings.epoch = 0.0;
  const FoldedSeries folded = fold_time_series(dir.write("many.txt", text), settings);
  ASSERT_EQ(folded.phase.size(), 5001u);
  EXPECT_EQ(folded.phase.front(), 0.25);
  EXPECT_EQ(folded.epoch, 0.0);

  // As a run, one row too many is the run's own capacity error.
  RecordingHost host;
  host.file_name = dir.write("many.txt", text);
  FoldedSeriesHost series_host(host, settings);
  // Folding alone accepts all 5001 rows, as shown above; the limit of 5000 applies only once the
  // rows are read by a run.
  PhaseBinAnalysis analysis(series_host);
  try {
    analysis.compute_run();
    ADD_FAILURE() << "no error";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), ErrorNumber::capacity);
    EXPECT_EQ(std::string(error.what()),
              "the file holds more than 5000 observations, the most a run can take");
  }
}

TEST(FoldedSeries, NothingToFoldIsAnError) {
  struct Case {
    const char* what;
    std::string bytes;
    double period;
    std::string message;
  };
  const Case cases[] = {
      {"header only", "jd,mag\n", 1.0, "no observation to fold: the file holds no data rows"},
      {"every magnitude fainter-than", "jd,mag\n1,<12\n2,<12.5\n", 1.0,
       "no observation to fold: skipped 2 rows whose magnitude is not a number (a fainter-than "
       "value, empty or NA), the first on line 2"},
      {"a period the fold cannot use", "jd,mag\n1,12\n", 0.0,
       "the period 0 is not a number of days above 0"},
      {"cycles beyond any double", "jd,mag\n-1e308,12\n1e308,12\n", 1e-300,
       "line 3: the time 1e+308 is too far from the epoch -1e+308 to fold with the period 1e-300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    FoldSettings settings;
    settings.period = c.period;
    try {
      fold_time_series(dir.write("s.csv", c.bytes), settings);
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace tessivar
