// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The batch's planning: the periods table, output names, grouping a table by
// its object column, and which runs a set of inputs gives.
#include "analysis/batch/batch.h"

#include "analysis/batch/runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/text/name_text.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

using testing::TempDir;

// Checks a batch from its periods table to its finished runs: reading the table, naming outputs,
// planning runs from inputs and rows, and carrying them out. The table tests write exact bytes to
// a temporary folder and compare fields, line numbers and whole error messages. The plan tests
// build their period entries by hand, so they do not depend on the table reader. Grouping is
// checked by comparison: one table of several objects must give the same output text as one file
// per object. The runner tests pass hooks that record calls instead of writing files.
TEST(PeriodsTable, ReadsColumnsByNameInAnyOrder) {
  const TempDir dir;
  // One input holds many traits at once: a byte order mark before a comment, CRLF line ends,
  // header names in mixed case with blanks around them, a comma inside quotes, a blank line and an
  // unknown column.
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
  // An empty epoch field must give no epoch, not 0, since 0 would be a valid time to fold from.
  EXPECT_FALSE(rows[1].epoch);
  EXPECT_EQ(rows[1].line, 5);
  EXPECT_EQ(rows[2].object, "x \"y\"");  // a short row: no epoch, no band
  EXPECT_EQ(rows[2].band, "");
  EXPECT_EQ(rows[2].period, 1.25);
}

// The end of the file must close the last field and row just as a line end does.
TEST(PeriodsTable, TheLastLineReadsTheSameWithoutItsLineEnd) {
  const TempDir dir;
  // A lone carriage return counts as a line end as well, and CRLF as one end, not two; the line
  // number checked below would show the difference.
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    // The endings differ in what the file stops on: a bare number, a closing quote, or an optional
    // third field.
    for (const std::string last : {"0.75", "\"0.75\"", "0.75,2450000.5"}) {
      const std::string text =
          "\xEF\xBB\xBFobject,period,epoch" + end + "rr,0.5" + end + "x," + last;
      SCOPED_TRACE(::testing::PrintToString(text));
      for (const std::string& bytes : {text, text + end}) {
        const auto rows = read_periods_table(dir.write("p.csv", bytes));
        // ASSERT rather than EXPECT, because rows[1] is read next and would be out of range if a
        // row were missing.
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[1].object, "x");
        EXPECT_EQ(rows[1].period, 0.75);
        EXPECT_EQ(rows[1].line, 3);
        // Of the three endings just the one with an epoch ends in ".5"; "0.75" and its quoted form
        // do not, so for them no epoch is expected.
        EXPECT_EQ(rows[1].epoch,
                  last.ends_with(".5") ? std::optional<double>(2450000.5) : std::nullopt);
      }
    }
  }
}

// Names match without regard to case, so period and Period are the same column twice. The first of
// each pair wins: 0.5 over 0.7 and rr over other.
TEST(PeriodsTable, OfTwoColumnsWithOneNameTheFirst) {
  const TempDir dir;
  const auto rows =
      read_periods_table(dir.write("p.csv", "object,period,Period,object\nrr,0.5,0.7,other\n"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].object, "rr");
  EXPECT_EQ(rows[0].period, 0.5);
}

TEST(PeriodsTable, FaultsNameTheLine) {
  struct Case {
    const char* text;
    long line;
    const char* what;
  };
  const std::vector<Case> cases = {
      {"", 1, "no header row (object,period[,epoch][,band])"},
      {"star,period\nrr,0.5\n", 1,
       "the header must name the columns object and period (and may name epoch and band)"},
      {"object,period\nrr,0\n", 2, "the period \"0\" is not a number of days above 0"},
      {"object,period\nrr,abc\n", 2, "the period \"abc\" is not a number of days above 0"},
      {"object,period\nrr,-1\n", 2, "the period \"-1\" is not a number of days above 0"},
      {"object,period,epoch\nrr,1,x\n", 2, "the epoch \"x\" is not a number"},
      {"object,period\n#\nrr\n", 3, "1 fields, too few for the object and period"},
      {"object,period\n,1\n", 2, "the object is empty"},
      {"object,period\n\"rr,1\n", 2, "a quoted field is not closed"},
      {"object,period\n\"rr\"x,1\n", 2, "text after a closing quote"},
      {"object,period\n\"r\nr\",1\nss,0\n", 4, "the period \"0\" is not a number of days above 0"},
  };
  const TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string table = dir.write("p.csv", c.text);
    try {
      read_periods_table(table);
      // Reached when nothing was thrown. It does not end the test, so the remaining cases still
      // run.
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), ErrorNumber::field);
      // The whole message is compared, so any change of wording in the reader has to be made here
      // too. The path is quoted by the same function because the folder's name differs from run to
      // run.
      EXPECT_EQ(std::string(error.what()), "periods table " + quoted_name(table) + ", line " +
                                               std::to_string(c.line) + ": " + c.what);
      EXPECT_EQ(error.line(), c.line);
    }
  }
  // What the system says, with its errno.
  const struct {
    std::string path;
    const char* what;
    int system_error;
  } unreadable[] = {
      {(dir.path() / "missing.csv").string(), "cannot open periods table ", ENOENT},
      {dir.path().string(), "cannot read periods table ", EISDIR},
  };
  // The missing file fails on opening. A directory is expected to get past opening and fail at the
  // first read, hence the different verb and error code.
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.path);
    try {
      read_periods_table(c.path);
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), ErrorNumber::file);
      EXPECT_EQ(std::string(error.what()),
                c.what + quoted_name(c.path) + ": " + system_reason(c.system_error));
      EXPECT_EQ(error.system_error(), c.system_error);
    }
  }
}

TEST(OutputNames, FromInputNamesAndBands) {
  struct Case {
    const char* path;
    const char* band;
    OutputFormat format;
    const char* name;
  };
  // Only the last extension is dropped and dots in folder names do not count: a.b/star.tar.gz
  // becomes star.tar, and band V makes it star.tar-V.csv. A leading dot starts a name, not an
  // extension, so .hidden stays whole.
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
                                                        {"a\x7f"
                                                         "b",
                                                         ""},
                                                        {std::string("a\0b", 3), ""}}) {
    // The refused names are an empty one, the two dot folders, a slash in the object or the band,
    // and control characters. The one with a NUL is built with its length, as a plain literal
    // would end at the NUL; the \x7f literal is split so that the b is not read as another hex
    // digit.
    EXPECT_THROW(output_file_name(object, band, OutputFormat::csv), RunError) << object;
  }
}

TEST(Plan, PeriodsTableRunsEachRowAndSkipsObjectsWithout) {
  // Each entry is object, period, epoch, band and line in the table. The star has two rows, which
  // must give two runs of the same input.
  std::vector<PeriodEntry> periods(3);
  periods[0] = {"star", 0.5, std::nullopt, "V", 2};
  periods[1] = {"star", 0.7, 10.0, "B", 3};
  periods[2] = {"other", 1.0, std::nullopt, "", 4};
  BatchSettings settings;
  settings.format = OutputFormat::csv;
  // These settings are the starting point for each run; a row of the table then puts in its own
  // period, and its epoch and band where it has them.
  settings.fold = FoldSettings{};
  settings.fold->series.time_column = "jd";
  settings.fold->epoch = 3.0;
  settings.periods = periods;
  const BatchPlan plan =
      plan_batch({"a/star.csv", "b/lonely.csv", "c/other.dat", "d/other.txt"}, settings);
  // Four inputs and three rows: star gives two runs, lonely has no row, and both files named other
  // lead to other.csv, so just the first of them runs.
  ASSERT_EQ(plan.runs.size(), 3u);
  EXPECT_EQ(plan.runs[0].output, "star-V.csv");
  EXPECT_EQ(plan.runs[0].fold->period, 0.5);
  EXPECT_EQ(plan.runs[0].fold->epoch, 3.0);  // the command's epoch where the row has none
  EXPECT_EQ(plan.runs[0].fold->series.band, "V");
  EXPECT_EQ(plan.runs[0].fold->series.time_column, "jd");
  EXPECT_EQ(plan.runs[1].output, "star-B.csv");
  // The row's own epoch of 10 wins over the 3 set for the whole command.
  EXPECT_EQ(plan.runs[1].fold->epoch, 10.0);
  EXPECT_EQ(plan.runs[2].output, "other.csv");
  // A blank band in the table leaves the option unset. An empty string instead would ask for rows
  // whose band is empty.
  EXPECT_FALSE(plan.runs[2].fold->series.band);
  ASSERT_EQ(plan.skipped.size(), 1u);
  EXPECT_EQ(plan.skipped[0].input, "b/lonely.csv");
  // Two inputs with one name would overwrite each other's output.
  ASSERT_EQ(plan.failed.size(), 1u);
  // The later input is the one that fails, and its message names the earlier one that holds the
  // output name.
  EXPECT_EQ(plan.failed[0].input, "d/other.txt");
  EXPECT_NE(plan.failed[0].text.find("c/other.dat"), std::string::npos);
}

TEST(Plan, GroupedTableGivesOneRunPerObjectAsIfEachWereAFile) {
  const TempDir dir;
  // The objects are interleaved, b comes before a, and one magnitude is an upper limit, so the
  // order of objects, the split of rows and the skipping are all put to the test.
  const std::string table = dir.write("survey.csv",
                                      "star,jd,mag,band\n"
                                      "b,10.0,12.0,V\n"
                                      "a,10.2,11.0,V\n"
                                      "b,10.3,<13,V\n"
                                      "a,10.7,11.5,B\n"
                                      "b,11.1,12.4,V\n"
                                      "a,11.4,11.2,V\n");
  // The same objects as files of their own.
  const std::string a = dir.write("a.csv", "jd,mag,band\n10.2,11.0,V\n10.7,11.5,B\n11.4,11.2,V\n");
  const std::string b = dir.write("b.csv", "jd,mag,band\n10.0,12.0,V\n10.3,<13,V\n11.1,12.4,V\n");

  const GroupedSeries grouped = group_time_series(table, {}, "star");
  ASSERT_EQ(grouped.objects.size(), 2u);
  // Objects come in the order they first appear in the table, not sorted by name.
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
  // The settings are reused, so grouping must be switched off: the single files have no star
  // column.
  settings.group_by.reset();
  // b before a, to match the order of first appearance in the table. This is what lets the loop
  // below compare runs by index.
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
    // Checked before the texts, so that a failed run shows its own message rather than a bare
    // difference.
    ASSERT_FALSE(from_group.error) << from_group.error->what();
    EXPECT_EQ(from_group.text, from_file.text) << grouped_plan.runs[i].output;
  }

  // A band the object does not have fails that run alone, as it would for its file.
  settings.group_by = "star";
  // Planning still accepts the row for the unknown band R; the fault shows when the run is carried
  // out, and its message lists the bands the object does have.
  settings.periods = std::vector<PeriodEntry>{{"a", 0.3, std::nullopt, "R", 2}};
  const BatchPlan missing = plan_batch({table}, settings);
  ASSERT_EQ(missing.runs.size(), 1u);
  const RunOutput failed = batch_run_output(output, missing.runs[0]);
  ASSERT_TRUE(failed.error);
  EXPECT_NE(std::string(failed.error->what()).find("the bands present are \"B\", \"V\""),
            std::string::npos)
      << failed.error->what();
  // The periods table's band replaces the series' own band for an object of a
  // table as it does for a file; a row without a band keeps the series' band.
  settings.periods = periods;
  settings.fold = FoldSettings{};
  // b's row has no band and so keeps V, while a's rows for V and B set their own. Both ways of
  // planning must agree on this.
  settings.fold->series.band = "V";
  const BatchPlan banded_group = plan_batch({table}, settings);
  settings.group_by.reset();
  const BatchPlan banded_files = plan_batch({b, a}, settings);
  ASSERT_EQ(banded_group.runs.size(), 3u);
  ASSERT_EQ(banded_files.runs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const RunOutput from_group = batch_run_output(output, banded_group.runs[i]);
    const RunOutput from_file = batch_run_output(output, banded_files.runs[i]);
    ASSERT_FALSE(from_file.error) << from_file.error->what();
    ASSERT_FALSE(from_group.error) << from_group.error->what();
    EXPECT_EQ(from_group.text, from_file.text) << banded_group.runs[i].output;
  }
  settings.group_by = "star";
  // Drops the V set above; with it still in place a band would be chosen and the refusal below
  // could not occur.
  settings.fold.reset();

  // No band chosen for an object of two: refused with each band's rows, never one mixed curve.
  settings.periods = std::vector<PeriodEntry>{{"a", 0.3, std::nullopt, "", 2}};
  // The plan is a temporary that lives until the end of this statement, long enough for the run.
  // at(0) throws if the plan came out without runs, where [0] would be undefined.
  const RunOutput mixed = batch_run_output(output, plan_batch({table}, settings).runs.at(0));
  ASSERT_TRUE(mixed.error);
  // Object a has V at 10.2 and 11.4 and B at 10.7, hence two rows and one.
  EXPECT_NE(std::string(mixed.error->what()).find("\"V\" (2 rows), \"B\" (1 row)"),
            std::string::npos)
      << mixed.error->what();
  // An unknown object column fails the table.
  settings.group_by = "name";
  // The fault is recorded in the plan and not thrown, so other inputs of a batch could still be
  // planned.
  const BatchPlan unknown = plan_batch({table}, settings);
  ASSERT_EQ(unknown.failed.size(), 1u);
  EXPECT_NE(unknown.failed[0].text.find("no column named"), std::string::npos);
}

// The runner over a plan whose only failure is its own: the planned runs go on
// unless the batch is to stop at the first failure, which it then already has.
TEST(Runner, CountsReportsAndStopsAtTheFirstFailureWhenAsked) {
  const TempDir dir;
  BatchPlan plan;
  for (const char* name : {"one", "two", "three"}) {
    BatchRun run;
    run.input = dir.write(std::string(name) + ".dat", "0.25 10\n0.5 11\n");
    run.object = name;
    run.output = std::string(name) + ".txt";
    plan.runs.push_back(run);
  }
  plan.warnings.push_back({"t.csv", "skipped 2 rows", 0});
  plan.skipped.push_back({"lonely.csv", "no row", 0});
  // The line break in the name checks that messages escape it: the expected text below has the
  // name quoted, with a backslash and n. The last member is the error number, which appears in
  // that message as "error 1".
  plan.failed.push_back({"bad\nname.csv", "the output is already that of x", 1});

  for (const bool fail_fast : {false, true}) {
    SCOPED_TRACE(fail_fast ? "fail-fast" : "keep going");
    // The hooks share this lock, so they may be called from several threads at once without
    // spoiling the vectors or the counter.
    std::mutex mutex;
    std::vector<std::string> messages;
    std::vector<std::string> written;
    std::size_t finished = 0;
    BatchHooks hooks;
    hooks.write = [&](const BatchRun& run, const std::string& text, std::size_t) {
      const std::lock_guard lock(mutex);
      written.push_back(run.output + "=" + text);
      // An empty option reports that the write succeeded.
      return std::optional<BatchWriteFault>();
    };
    hooks.message = [&](const std::string& prefix, const std::string& text) {
      const std::lock_guard lock(mutex);
      messages.push_back(prefix + ": " + text);
    };
    hooks.finished = [&] {
      const std::lock_guard lock(mutex);
      ++finished;
    };
    const BatchTally tally = run_batch(plan, OutputSettings{}, 2, fail_fast, hooks);
    const std::vector<std::string> plan_messages = {
        "t.csv: warning: skipped 2 rows", "lonely.csv: skipped: no row",
        "\"bad\\nname.csv\": error 1: the output is already that of x"};
    // The order is part of the check: warnings, then skipped inputs, then failures. The three good
    // runs add no message, so the list is the same in both passes.
    EXPECT_EQ(messages, plan_messages);
    EXPECT_EQ(tally.failed, 1u);
    EXPECT_EQ(tally.skipped, 1u);
    // The plan's own failure counts as the first one, so with fail-fast no run starts and all
    // three are counted as not run.
    EXPECT_EQ(tally.done, fail_fast ? 0u : 3u);
    EXPECT_EQ(tally.not_run, fail_fast ? 3u : 0u);
    // finished and write are called once for each completed run, not for the entries the plan had
    // already skipped or failed.
    EXPECT_EQ(finished, tally.done);
    EXPECT_EQ(written.size(), tally.done);
    // 1.234 seconds is shown with two decimals, and the "not run" part appears just when there is
    // something to count.
    EXPECT_EQ(tally.summary(1.234), fail_fast
                                        ? "batch: 0 done, 1 failed, 1 skipped, 3 not run, 1.23 s"
                                        : "batch: 3 done, 1 failed, 1 skipped, 1.23 s");
  }
}

// One run fails while reading its data and the other while its result is written. Both must be
// counted as failed, and neither as done.
TEST(Runner, AFailedRunOrWriteIsCountedAndSaysWhichRun) {
  const TempDir dir;
  BatchPlan plan;
  BatchRun bad;
  bad.input = dir.write("bad.dat", "0.25 x\n");
  bad.output = "bad.txt";
  BatchRun unwritable;
  unwritable.input = dir.write("ok.dat", "0.25 10\n");
  unwritable.band = "V";  // one of several runs of its input: the prefix names its output
  unwritable.output = "ok-V.txt";
  plan.runs = {bad, unwritable};
  std::vector<std::string> messages;
  BatchHooks hooks;
  // Fails each write with a finished message, which the runner is expected to pass on unchanged
  // after its prefix.
  hooks.write = [](const BatchRun&, const std::string&, std::size_t) {
    return std::optional<BatchWriteFault>(
        BatchWriteFault{"error 1: cannot write \"ok-V.txt\": No space left on device"});
  };
  hooks.message = [&](const std::string& prefix, const std::string& text) {
    messages.push_back(prefix + ": " + text);
  };
  // The third argument is 1 here, not 2 as in the test above: the messages are compared in plan
  // order, and this message hook takes no lock.
  const BatchTally tally = run_batch(plan, OutputSettings{}, 1, false, hooks);
  EXPECT_EQ(tally.done, 0u);
  EXPECT_EQ(tally.failed, 2u);
  // The first run has no band, so its input alone is the prefix. The second adds its output name
  // in brackets, which tells it from other runs of the same input.
  const std::vector<std::string> expected = {
      bad.input + ": error 2: data file " + quoted_name(bad.input) +
          ", line 1: \"x\" is not a number",
      unwritable.input +
          " (ok-V.txt): error 1: cannot write \"ok-V.txt\": No space left on device"};
  EXPECT_EQ(messages, expected);
}

}  // namespace
}  // namespace tessivar
