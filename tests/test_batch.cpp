// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The batch's planning: the periods table, output names, grouping a table by
// its object column, and which runs a set of inputs gives.
#include "analysis/batch/batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tessivar {
namespace {

using testing::TempDir;

TEST(PeriodsTable, ReadsColumnsByNameInAnyOrder) {
  const TempDir dir;
  const std::string table =
      dir.write("p.csv",
                "\xEF\xBB\xBF# catalogue\r\nBand, Period ,object,note,epoch\r\n"
                "V,0.5,rr,\"a, b\",2450000.5\r\n\r\nB,0.5,\"rr\",,\r\n,1.25,\"x \"\"y\"\"\"\r\n");
  const auto rows = read_periods_table(table);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].object, "rr");
  EXPECT_EQ(rows[0].band, "V");
  EXPECT_EQ(rows[0].period, 0.5);
  EXPECT_EQ(rows[0].epoch, 2450000.5);
  EXPECT_EQ(rows[0].line, 3);
  EXPECT_EQ(rows[1].band, "B");
  EXPECT_FALSE(rows[1].epoch);
  EXPECT_EQ(rows[1].line, 5);
  EXPECT_EQ(rows[2].object, "x \"y\"");  // a short row: no epoch, no band
  EXPECT_EQ(rows[2].band, "");
  EXPECT_EQ(rows[2].period, 1.25);
}

TEST(PeriodsTable, FaultsNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"", "line 1: no header row"},
      {"star,period\nrr,0.5\n", "line 1: the header must name the columns object and period"},
      {"object,period\nrr,0\n", "line 2: the period \"0\" is not a number of days above 0"},
      {"object,period\nrr,abc\n", "line 2: the period \"abc\" is not a number"},
      {"object,period\nrr,-1\n", "line 2: the period \"-1\" is not"},
      {"object,period,epoch\nrr,1,x\n", "line 2: the epoch \"x\" is not a number"},
      {"object,period\n#\nrr\n", "line 3: 1 fields, too few"},
      {"object,period\n,1\n", "line 2: the object is empty"},
      {"object,period\n\"rr,1\n", "line 2: a quoted field is not closed"},
      {"object,period\n\"rr\"x,1\n", "line 2: text after a closing quote"},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    const std::string table = dir.write("p.csv", c.text);
    try {
      read_periods_table(table);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), ErrorNumber::field);
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << error.what() << " for " << c.text;
      EXPECT_NE(std::string(error.what()).find("p.csv"), std::string::npos);
    }
  }
  EXPECT_THROW(read_periods_table((dir.path() / "missing.csv").string()), RunError);
}

TEST(OutputNames, FromInputNamesAndBands) {
  struct Case {
    const char* path;
    const char* band;
    OutputFormat format;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"data/rr_lyr.csv", "", OutputFormat::listing, "rr_lyr.txt"},
      {"a.b/star.tar.gz", "V", OutputFormat::csv, "star.tar-V.csv"},
      {"noext", "", OutputFormat::json, "noext.json"},
      {"dir/.hidden", "", OutputFormat::listing, ".hidden.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output_file_name(object_name(c.path), c.band, c.format), c.name) << c.path;
  }
  // Object and band names come from the inputs: none may leave the folder.
  for (const auto& [object, band] :
       std::vector<std::pair<std::string, std::string>>{{"", ""},
                                                        {".", ""},
                                                        {"..", ""},
                                                        {"../x", ""},
                                                        {"x", "a/b"},
                                                        {"a\nb", ""},
                                                        {std::string("a\0b", 3), ""}}) {
    EXPECT_THROW(output_file_name(object, band, OutputFormat::csv), RunError) << object;
  }
}

TEST(Plan, PeriodsTableRunsEachRowAndSkipsObjectsWithout) {
  std::vector<PeriodEntry> periods(3);
  periods[0] = {"star", 0.5, std::nullopt, "V", 2};
  periods[1] = {"star", 0.7, 10.0, "B", 3};
  periods[2] = {"other", 1.0, std::nullopt, "", 4};
  BatchSettings settings;
  settings.format = OutputFormat::csv;
  settings.fold = FoldSettings{};
  settings.fold->series.time_column = "jd";
  settings.fold->epoch = 3.0;
  settings.periods = periods;
  const BatchPlan plan =
      plan_batch({"a/star.csv", "b/lonely.csv", "c/other.dat", "d/other.txt"}, settings);
  ASSERT_EQ(plan.runs.size(), 3u);
  EXPECT_EQ(plan.runs[0].output, "star-V.csv");
  EXPECT_EQ(plan.runs[0].fold->period, 0.5);
  EXPECT_EQ(plan.runs[0].fold->epoch, 3.0);  // the command's epoch where the row has none
  EXPECT_EQ(plan.runs[0].fold->series.band, "V");
  EXPECT_EQ(plan.runs[0].fold->series.time_column, "jd");
  EXPECT_EQ(plan.runs[1].output, "star-B.csv");
  EXPECT_EQ(plan.runs[1].fold->epoch, 10.0);
  EXPECT_EQ(plan.runs[2].output, "other.csv");
  EXPECT_FALSE(plan.runs[2].fold->series.band);
  ASSERT_EQ(plan.skipped.size(), 1u);
  EXPECT_EQ(plan.skipped[0].input, "b/lonely.csv");
  // Two inputs with one name would overwrite each other's output.
  ASSERT_EQ(plan.failed.size(), 1u);
  EXPECT_EQ(plan.failed[0].input, "d/other.txt");
  EXPECT_NE(plan.failed[0].text.find("c/other.dat"), std::string::npos);
}

TEST(Plan, GroupedTableGivesOneRunPerObjectAsIfEachWereAFile) {
  const TempDir dir;
  const std::string table = dir.write("survey.csv",
                                      "star,jd,mag,band\n"
                                      "b,10.0,12.0,V\n"
                                      "a,10.2,11.0,V\n"
                                      "b,10.3,<13,V\n"
                                      "a,10.7,11.5,B\n"
                                      "b,11.1,12.4,B\n"
                                      "a,11.4,11.2,V\n");
  // The same objects as files of their own.
  const std::string a = dir.write("a.csv", "jd,mag,band\n10.2,11.0,V\n10.7,11.5,B\n11.4,11.2,V\n");
  const std::string b = dir.write("b.csv", "jd,mag,band\n10.0,12.0,V\n10.3,<13,V\n11.1,12.4,B\n");

  const GroupedSeries grouped = group_time_series(table, {}, "star");
  ASSERT_EQ(grouped.objects.size(), 2u);
  EXPECT_EQ(grouped.objects[0]->object, "b");
  EXPECT_EQ(grouped.objects[0]->rows.size(), 2u);
  EXPECT_EQ(grouped.skipped_count, 1);
  EXPECT_EQ(grouped.first_skipped_line, 4);

  std::vector<PeriodEntry> periods = {
      {"a", 0.4, std::nullopt, "V", 2}, {"b", 0.3, std::nullopt, "", 3}, {"a", 0.4, 9.9, "B", 4}};
  BatchSettings settings;
  settings.format = OutputFormat::csv;
  settings.periods = periods;
  settings.group_by = "star";
  const BatchPlan grouped_plan = plan_batch({table}, settings);
  settings.group_by.reset();
  const BatchPlan file_plan = plan_batch({b, a}, settings);
  ASSERT_EQ(grouped_plan.runs.size(), 3u);
  ASSERT_EQ(file_plan.runs.size(), 3u);
  ASSERT_EQ(grouped_plan.warnings.size(), 1u);
  OutputSettings output;
  output.format = OutputFormat::csv;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(grouped_plan.runs[i].output, file_plan.runs[i].output);
    const RunOutput from_group = batch_run_output(output, grouped_plan.runs[i]);
    const RunOutput from_file = batch_run_output(output, file_plan.runs[i]);
    ASSERT_FALSE(from_group.error) << from_group.error->what();
    EXPECT_EQ(from_group.text, from_file.text) << grouped_plan.runs[i].output;
  }

  // A band the object does not have fails that run alone, as it would for its file.
  settings.group_by = "star";
  settings.periods = std::vector<PeriodEntry>{{"b", 0.3, std::nullopt, "R", 2}};
  const BatchPlan missing = plan_batch({table}, settings);
  ASSERT_EQ(missing.runs.size(), 1u);
  const RunOutput failed = batch_run_output(output, missing.runs[0]);
  ASSERT_TRUE(failed.error);
  EXPECT_NE(std::string(failed.error->what()).find("the bands present are \"B\", \"V\""),
            std::string::npos)
      << failed.error->what();
  // An unknown object column fails the table.
  settings.group_by = "name";
  const BatchPlan unknown = plan_batch({table}, settings);
  ASSERT_EQ(unknown.failed.size(), 1u);
  EXPECT_NE(unknown.failed[0].text.find("no column named"), std::string::npos);
}

}  // namespace
}  // namespace tessivar
