// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-cli as a process: what reaches stdout, stderr and the exit status
// when output cannot be written, when names are hostile and when the input
// is a FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_process.h"
#include "support/temp_dir.h"

namespace {

using tessivar::testing::ProcessResult;
using tessivar::testing::TempDir;
using Out = tessivar::testing::Stdout;
using Result = ProcessResult;

Result run_cli(const std::vector<std::string>& args, Out out = Out::captured) {
  return tessivar::testing::run_program(TESSIVAR_CLI, args, out);
}

std::string fixture(const std::string& name) { return std::string(TESSIVAR_FIXTURES) + "/" + name; }

// Output that cannot be written is a failure, said on stderr, for the help and
// the version as for a run.
TEST(Cli, FailedWritesExitWithOne) {
  struct Case {
    std::vector<std::string> args;
    Out out;
    const char* reason;
  };
  const Case cases[] = {
      {{"--help"}, Out::full, "No space left on device"},
      {{"--version"}, Out::full, "No space left on device"},
      {{"--help"}, Out::closed, "Bad file descriptor"},
      {{"--version"}, Out::closed, "Bad file descriptor"},
      {{"fold", "--help"}, Out::full, "No space left on device"},
      {{fixture("three.dat")}, Out::full, "No space left on device"},
      {{"period", "--band", "g", "--periodogram", fixture("pulsator_gr.csv")},
       Out::full,
       "No space left on device"},
      {{"period", "--band", "g", "--periodogram", "--format", "json", fixture("pulsator_gr.csv")},
       Out::full,
       "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.out == Out::full ? " >/dev/full" : " >&-"));
    const Result r = run_cli(c.args, c.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("tessivar-cli: cannot write the output: ") + c.reason + "\n");
  }
}

// A file size limit (ulimit -f) is a failed write like a full disk: said,
// exit status 1, never a process killed by SIGXFSZ.
TEST(Cli, AFileSizeLimitIsAFailedWrite) {
  const TempDir dir;
  const std::string survey = std::string(TESSIVAR_EXAMPLES) + "/survey.csv";
  const std::string bands = (dir.path() / "bands").string();
  const std::string too_large = std::strerror(EFBIG);
  struct Case {
    std::vector<std::string> args;
    std::string err;  // a part of stderr
  };
  const Case cases[] = {
      {{"fold", "--period", "0.5672", "--band", "V", survey},
       "tessivar-cli: cannot write the output: " + too_large + "\n"},
      {{"period", "--band", "V", "--periodogram", survey},
       "tessivar-cli: cannot write the output: " + too_large + "\n"},
      {{"fold", "--period", "0.5672", "--all-bands", "-o", bands, survey},
       "tessivar-cli: error 1: cannot write \"" + bands + "/survey-V-phased.dat\": " + too_large +
           "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const Result r = tessivar::testing::run_with_limits("ulimit -f 1", TESSIVAR_CLI, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// Where no thread can be had, the work is done on the threads there are,
// with the same output.
TEST(Cli, ThreadsThatCannotStartAreDoneWithout) {
  const TempDir dir;
  const std::vector<std::vector<std::string>> commands = {
      {"period", "--all-bands", "--min-period", "0.01", fixture("pulsator_gr.csv")},
      {"prewhiten", "--max-frequencies", "1", "--band", "V",
       std::string(TESSIVAR_EXAMPLES) + "/survey.csv"},
      {"batch", "--jobs", "4", "-o", (dir.path() / "out").string(), fixture("three.dat"),
       fixture("mixed.dat")},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front());
    const Result alone =
        tessivar::testing::run_with_limits("ulimit -S -s 107374182400", TESSIVAR_CLI, args);
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(alone.out, run_cli(args).out);
  }
}

// --threads only says how many threads share the work: one, a few, or the
// default (every CPU this process may use) give the same bytes; a count that
// is not one is bad usage.
TEST(Cli, ThreadsOptionKeepsTheResults) {
  const TempDir dir;
  const std::string survey = std::string(TESSIVAR_EXAMPLES) + "/survey.csv";
  const std::string multiperiodic = std::string(TESSIVAR_EXAMPLES) + "/multiperiodic.csv";
  const std::vector<std::vector<std::string>> commands = {
      {"period", "--all-bands", "--min-period", "0.01", fixture("pulsator_gr.csv")},
      {"period", "--grid", "fft", "--nterms", "1", multiperiodic},
      {"prewhiten", "--max-frequencies", "2", multiperiodic},
      {"batch-period", "--each-band", "-o", "/dev/stdout", survey, fixture("pulsator_gr.csv")},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front() + " " + args[1]);
    const Result every = run_cli(args);
    ASSERT_EQ(every.status, 0) << every.err;
    for (const char* threads : {"1", "3"}) {
      std::vector<std::string> with = args;
      with.insert(with.begin() + 1, {"--threads", threads});
      EXPECT_EQ(run_cli(with).out, every.out) << threads;
    }
  }
  for (const char* threads : {"1", "3"}) {
    const std::string out = (dir.path() / threads).string();
    const Result r = run_cli(
        {"batch", "--threads", threads, "-o", out, fixture("three.dat"), fixture("mixed.dat")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tessivar::testing::slurp(dir.path() / threads / "three.txt"),
              run_cli({fixture("three.dat")}).out);
  }
  for (const std::string command : {"period", "prewhiten", "batch", "batch-period"}) {
    for (const char* bad : {"0", "1025", "two", "1.5"}) {
      SCOPED_TRACE(command + " --threads " + bad);
      const Result r = run_cli({command, "--threads", bad, "-o", dir.path().string(), survey});
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find(std::string("--threads takes a whole number from 1 to 1024, not '") +
                           bad + "'"),
                std::string::npos)
          << r.err;
    }
  }
}

// Series a search cannot take, or takes only with care, each with its word:
// the exit status, and what stderr holds (stdout is empty on an error).
TEST(Cli, PeriodSearchOfHostileSeries) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> options;
    int status;
    std::string err;  // a part of stderr; empty: stderr is empty
  };
  std::string rows = "jd,mag,err,band\n";
  for (int i = 0; i < 60; ++i) {
    const double t = 2459000 + 0.37 * i + 0.01 * (i % 7);
    char row[96];
    std::snprintf(row, sizeof row, "%.4f,%.4f,0.01,%s\n", t, 12 + 0.3 * std::sin(t / 0.6 * 6.283),
                  i % 2 ? "g" : "r");
    rows += row;
  }
  std::string flat = "jd,mag\n", huge = "jd,mag\n", tiny_error = "jd,mag,err\n";
  for (int i = 0; i < 40; ++i) {
    const std::string t = std::to_string(2459000 + 0.37 * i);
    const double m = 0.3 * std::sin(0.37 * i / 0.6 * 6.283);
    flat += t + ",12.5\n";
    huge += t + "," + std::to_string(1 + m) + "e200\n";
    tiny_error += t + "," + std::to_string(12 + m) + "," + (i % 2 ? "1e-200" : "2e-200") + "\n";
  }
  const Case cases[] = {
      {"a series that does not vary",
       flat,
       {},
       1,
       "error 6: the time series does not vary: every magnitude is 12.5, so there is no period "
       "to find"},
      {"magnitudes near 1e200", huge, {}, 0, ""},
      {"errors of 1e-200", tiny_error, {}, 0, ""},
      {"times at the ends of a double",
       "t,mag\n-1e308,1\n0,2\n1e308,3\n5,1\n",
       {},
       1,
       "error 6: the observations span more time than a double can hold"},
      {"a band name that would act on a terminal",
       "jd,mag,band\n1,10,\x1b[2J\n2,11,V\n",
       {},
       1,
       "the time series holds the bands \"\\x1b[2J\", \"V\""},
      {"a band of few observations in an all-band search",
       rows +
           [] {
             std::string more;
             for (int i = 0; i < 400; ++i)
               more += std::to_string(2459100 + 0.29 * i) + "," +
                       std::to_string(12 + 0.3 * std::sin(0.29 * i / 0.6 * 6.283)) + ",0.01,V\n";
             return more;
           }(),
       {"--all-bands", "--method", "pdm"},
       0,
       "warning: a band with 30 observations leaves most of its 100 phase bins with one "
       "observation or none"},
      {"more peaks than any grid has",
       rows,
       {"--band", "g", "--top", "18446744073709551615"},
       2,
       "--top takes a whole number from 1 to 100000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    std::vector<std::string> args = {"period"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(dir.write("series.csv", c.bytes));
    const Result r = run_cli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(r.out.starts_with("period,frequency,power,false_alarm,uncertainty,")) << r.out;
      EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
    }
  }
}

// Times read as phases fall in no bin: the classic output stands, and one
// warning says why. A file without observations says nothing.
TEST(Cli, NoObservationInAnyBinIsSaid) {
  const TempDir dir;
  std::string empty_bins;
  for (int k = 0; k <= 100; ++k) empty_bins += "\r\n";
  const Result jd = run_cli({dir.write("jdmag.txt", "2459000.1 12.1\n2459000.5 12.3\n")});
  EXPECT_EQ(jd.status, 0);
  EXPECT_EQ(jd.out, empty_bins);
  EXPECT_EQ(jd.err,
            "tessivar-cli: warning: no observation lies within the phase range 0 to 1; is this a "
            "time series? see --period\n");
  const Result empty = run_cli({dir.write("empty.txt", "")});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, empty_bins);
  EXPECT_EQ(empty.err, "");
}

// A file name reaches the one-line error with its control characters and
// invalid bytes escaped, so it neither splits the line nor acts on the terminal.
TEST(Cli, HostileNamesAreEscaped) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"\x1b[2J", "\"\\x1b[2J\""},
      {"a\nb.dat", "\"a\\nb.dat\""},
      {"a\xff.dat", "\"a\\xff.dat\""},
      {"plain.dat", "\"plain.dat\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const Result r = run_cli({c.name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tessivar-cli: error 1: cannot open data file " + c.shown +
                         ": No such file or directory\n");
  }
}

// A range text that starts with "--" is still the range (documented), with a
// warning that says so.
TEST(Cli, RangeTextThatLooksLikeAnOption) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const std::string three = fixture("three.dat");
  const std::string warning =
      "tessivar-cli: warning: the range text \"--echo\" starts with \"--\": it is taken as the "
      "range, not as an option, and reads as 0\n";
  const Case cases[] = {
      {{"--range", "--echo", three}, "0.000000 010.0000\r\n", warning},
      {{"--range=--echo", three}, "0.000000 010.0000\r\n", warning},
      {{"--range", "-1", three}, "", ""},
      {{"--range", "0.01", three}, "0.000000 010.0000\r\n\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    const Result r = run_cli(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// --no-limits lifts the capacities and changes nothing within them.
TEST(Cli, NoLimitsLiftsTheCapacities) {
  const TempDir dir;
  std::string many;
  for (int i = 0; i < 5001; ++i) many += "0.5 12\n";
  const std::string crowded = dir.write("crowded.dat", many);
  const std::string three = fixture("three.dat");

  const Result classic = run_cli({crowded});
  EXPECT_EQ(classic.status, 1);
  EXPECT_NE(classic.err.find("error 4: "), std::string::npos) << classic.err;
  const Result unlimited = run_cli({"--no-limits", crowded});
  EXPECT_EQ(unlimited.status, 0) << unlimited.err;
  EXPECT_EQ(unlimited.out.substr(50 * 2, 19), "0.500000 012.0000\r\n");

  EXPECT_EQ(run_cli({"--range", "2.5", three}).status, 1);
  const Result wide = run_cli({"--no-limits", "--range", "2.5", three});
  const Result classic_wide = run_cli({"--range", "2.0", three});
  EXPECT_EQ(wide.status, 0);
  EXPECT_EQ(wide.out.substr(0, classic_wide.out.size()), classic_wide.out);
  EXPECT_EQ(wide.out.size(), classic_wide.out.size() + 50 * 2);  // bins 2.01 .. 2.50, empty
  for (const char* range : {"1.0", "0.29", "-1"}) {
    SCOPED_TRACE(range);
    EXPECT_EQ(run_cli({"--no-limits", "--range", range, three}).out,
              run_cli({"--range", range, three}).out);
  }
}

// The capacities are the classic phased file's: a time series folded and
// binned takes any number of rows (its bins as --no-limits gives them), the
// same rows folded into a phased file still meet error 4.
TEST(Cli, ATimeSeriesHasNoClassicCapacity) {
  const TempDir dir;
  std::string rows = "time,mag\n";
  for (int i = 0; i < 6000; ++i)
    rows += std::to_string(2459000 + i * 0.01) + "," + (i % 2 ? "12.5" : "12.7") + "\n";
  const std::string series = dir.write("long.csv", rows);
  for (const char* format : {"listing", "csv"}) {
    SCOPED_TRACE(format);
    const Result folded = run_cli({"--period", "0.37", "--format", format, series});
    EXPECT_EQ(folded.status, 0) << folded.err;
    EXPECT_EQ(folded.out,
              run_cli({"--no-limits", "--period", "0.37", "--format", format, series}).out);
  }
  const Result fold = run_cli({"fold", "--period", "0.37", series});
  ASSERT_EQ(fold.status, 0) << fold.err;
  const Result phased = run_cli({dir.write("long.dat", fold.out)});
  EXPECT_EQ(phased.status, 1);
  EXPECT_NE(phased.err.find("error 4: "), std::string::npos) << phased.err;
}

// A time series' run takes other bins; at the classic width they are the
// classic run's bytes, and the bin options never reach a phased file's run.
TEST(Cli, BinOptionsOfATimeSeriesRun) {
  const std::string series = fixture("series.csv");
  const Result classic = run_cli({"--period", "0.5", "--band", "V", series});
  ASSERT_EQ(classic.status, 0) << classic.err;
  for (const char* width : {"--bin-width=0.01", "--bins=100"}) {
    SCOPED_TRACE(width);
    const Result same = run_cli({"--period", "0.5", "--band", "V", width, series});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, classic.out);
  }
  // The JSON too, with where the observations came from.
  const Result classic_json =
      run_cli({"--period", "0.5", "--band", "V", "--format", "json", series});
  const Result same_json =
      run_cli({"--period", "0.5", "--band", "V", "--bins", "100", "--format", "json", series});
  EXPECT_NE(classic_json.out.find("\"series\": {"), std::string::npos) << classic_json.out;
  EXPECT_EQ(same_json.out, classic_json.out);
  const Result wide =
      run_cli({"--period", "0.5", "--band", "V", "--bins", "4", "--range", "0.5", series});
  EXPECT_EQ(wide.status, 0) << wide.err;
  EXPECT_EQ(std::count(wide.out.begin(), wide.out.end(), '\n'), 3);  // 0, 0.25, 0.5

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"--bin-width", "0.1", fixture("three.dat")}, 2, "needs --period"},
      {{"--period", "1", "--bins", "4", "--bin-width", "0.1", series}, 2, "not both"},
      {{"--period", "1", "--bin-width", "0.6", series}, 2, "at most 0.5"},
      {{"--period", "1", "--bins", "2.5", series}, 2, "a whole number"},
      // One bin a cycle would be wider than 0.5: the range said is the one taken.
      {{"--period", "1", "--bins", "1", series}, 2, "from 2 to 10000, not '1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The command line reads a FIFO as cat does: it waits for the writer.
TEST(Cli, ReadsAFifo) {
  const TempDir dir;
  const std::string fifo = (dir.path() / "p").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo) << "0.002 10.0\n"; });
  const Result r = run_cli({"--range", "0", fifo});
  writer.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0.000000 010.0000\r\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each band to its own file, byte for byte what one band chosen prints with
// the file's first observation as the epoch, so that the bands' phases agree
// (B's own first time is 1.3); no band chosen for two is refused, naming them.
TEST(Cli, AllBandsGiveEachBandItsOwnOutput) {
  const TempDir dir;
  const std::string star = dir.write(
      "star.csv", "JD,Magnitude,Band\n1.0,10.0,V\n1.3,10.4,B\n1.6,10.2,V\n2.1,10.9,B\n2.2,<11,V\n");
  const Result mixed = run_cli({"fold", "--period", "0.7", star});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find("2 bands, \"V\" (3 rows), \"B\" (2 rows)"), std::string::npos)
      << mixed.err;
  EXPECT_EQ(mixed.out, "");

  const std::string out = (dir.path() / "out").string();
  std::filesystem::create_directory(out);
  // A link left at a band's name is replaced, and what it named stays.
  const std::string elsewhere = dir.write("elsewhere.dat", "not a fold\n");
  std::filesystem::create_symlink(elsewhere, out + "/star-V-phased.dat");
  const Result folded = run_cli({"fold", "--period", "0.7", "--all-bands", "-o", out, star});
  ASSERT_EQ(folded.status, 0) << folded.err;
  EXPECT_EQ(slurp(elsewhere), "not a fold\n");
  EXPECT_FALSE(std::filesystem::is_symlink(out + "/star-V-phased.dat"));
  EXPECT_EQ(folded.out, out + "/star-V-phased.dat\n" + out + "/star-B-phased.dat\n");
  const Result runs =
      run_cli({"--period", "0.7", "--all-bands", "--format", "csv", "-o", out, star});
  ASSERT_EQ(runs.status, 0) << runs.err;
  for (const char* band : {"V", "B"}) {
    SCOPED_TRACE(band);
    EXPECT_EQ(slurp(out + "/star-" + band + "-phased.dat"),
              run_cli({"fold", "--period", "0.7", "--epoch", "1.0", "--band", band, star}).out);
    EXPECT_EQ(
        slurp(out + "/star-" + band + ".csv"),
        run_cli({"--period", "0.7", "--epoch", "1", "--band", band, "--format", "csv", star}).out);
  }
}

TEST(Cli, RowsFlaggedForQualityAreSaidByEveryCommand) {
  TempDir dir;
  std::string text = "time,mag,mag_err,quality\n";
  for (int i = 0; i < 60; ++i) {
    const double t = 0.037 * i;
    text += std::to_string(t) + "," + std::to_string(12 + 0.3 * std::sin(t * 2 * M_PI / 0.41)) +
            ",0.01," + (i % 20 == 7 ? "512" : "0") + "\n";
  }
  const std::string star = dir.write("star.csv", text);
  const std::string flagged =
      "warning: skipped 3 rows whose quality flag in the column \"quality\" is not 0, the first "
      "on line 9 (--keep-flagged keeps them)";
  const std::vector<std::vector<std::string>> commands = {
      {"fold", "--period", "0.41"},
      {"--period", "0.41"},
      {"period", "--top", "1"},
      {"fit", "--period", "0.41"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> args = command;
    args.push_back(star);
    const Result skipping = run_cli(args);
    EXPECT_EQ(skipping.status, 0) << skipping.err;
    EXPECT_NE(skipping.err.find(flagged), std::string::npos) << skipping.err;
    args.insert(args.end() - 1, "--keep-flagged");
    const Result keeping = run_cli(args);
    EXPECT_EQ(keeping.status, 0) << keeping.err;
    EXPECT_EQ(keeping.err.find("quality flag"), std::string::npos) << keeping.err;
    EXPECT_NE(keeping.out, skipping.out);
  }
  EXPECT_NE(
      run_cli({"--keep-flagged", star}).err.find("--keep-flagged reads FILE as a time series"),
      std::string::npos);
}

TEST(Cli, TimeSystemOptionsAreChecked) {
  const TempDir dir;
  const std::string star = dir.write("star.csv", "MJD,mag\n58849.25,12.0\n58849.5,12.2\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // a part of stderr
  };
  const Case cases[] = {
      {{"fold", "--period", "1", "--to-bjd", star},
       2,
       "--to-bjd needs the object's --ra and --dec"},
      {{"fold", "--period", "1", "--ra", "10", "--dec", "20", star}, 2, "serve --to-bjd"},
      {{"fold", "--period", "1", "--to-bjd", "--ra", "25:00:00", "--dec", "20", star},
       2,
       "--ra takes degrees"},
      {{"fold", "--period", "1", "--time-format", "utc", star}, 2, "--time-format takes jd"},
      {{"fold", "--period", "1", "--epoch", "2458849.25", star},
       0,
       "warning: the epoch 2458849.25 lies about 2400000.5 days from the times"},
      {{"fold", "--period", "1", "--to-bjd", "--ra", "18:36:56.3", "--dec", "+38:47:01", "--epoch",
        "2458849.25", star},
       0,
       ""},
      {{"fold", "--period", "1", "--decimal", "comma", "--delimiter", "comma", star},
       1,
       "decimal comma"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.at(3));
    const Result r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
}

// The trend a detrending takes out, saved where asked, each band's own: a
// straight drift (one segment: no gap of a day) under a wiggle the line cannot take (its sum and
// moment 0) is the trend, whichever command reads the series.
TEST(Cli, SavedTrendIsWhatTheDetrendingTakesOut) {
  TempDir dir;
  const int wiggle[] = {1, -1, -1, 1, -1, 1, 1, -1, 0, 0};
  std::string rows = "time,mag,band\n";
  for (int i = 0; i < 20; ++i)
    rows += std::to_string(0.05 * i) + "," +
            std::to_string(10 + 0.01 * i + (i % 2 ? 0.3 : 0.05 * wiggle[i / 2])) + "," +
            (i % 2 ? "B" : "V") + "\n";
  const std::string series = dir.write("drift.csv", rows);
  const std::string trend = (dir.path() / "trend.csv").string();
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"fold", "--period", "0.7", "--band", "V"},
        std::vector<std::string>{"period", "--band", "V"},
        std::vector<std::string>{"fit", "--period", "0.7", "--band", "V"}}) {
    std::filesystem::remove(trend);
    std::vector<std::string> args = command;
    for (const char* more : {"--detrend-poly", "1", "--save-trend"}) args.push_back(more);
    args.push_back(trend);
    args.push_back(series);
    const Result r = run_cli(args);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.err;
    std::ifstream in(trend);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time,trend,band") << command[0];
    int met = 0;
    double t = 0, level = 0;
    char comma = 0;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      fields >> t >> comma >> level >> comma;
      EXPECT_EQ(line.substr(line.rfind(',') + 1), "V") << line;
      EXPECT_NEAR(level, 10 + 0.2 * t, 1e-9) << line;
      ++met;
    }
    EXPECT_EQ(met, 10) << command[0];
  }
  const Result alone = run_cli({"fold", "--period", "0.7", "--save-trend", trend, series});
  EXPECT_EQ(alone.status, 2);
  EXPECT_NE(alone.err.find("--save-trend saves the trend --detrend"), std::string::npos);
}

}  // namespace
