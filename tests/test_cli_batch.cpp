// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-cli batch as a process: every output holds the bytes the single-file
// command prints for that input, failures are reported and counted, and an
// interrupted batch leaves no partial file under an output's name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/cli_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tessivar::testing::slurp;
using tessivar::testing::TempDir;
using Result = tessivar::testing::ProcessResult;

pid_t spawn_cli(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
  return tessivar::testing::spawn_program(TESSIVAR_CLI, args, tessivar::testing::Stdout::captured,
                                          out, err);
}

Result run_cli(const std::vector<std::string>& args) {
  return tessivar::testing::run_program(TESSIVAR_CLI, args);
}

std::string example(const std::string& name) { return std::string(TESSIVAR_EXAMPLES) + "/" + name; }

// A time series of n rows in two bands, different for every seed.
std::string light_curve(unsigned seed, int n) {
  std::string text = "jd,mag,band\n";
  unsigned state = seed * 2654435761u + 1;
  const auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  };
  const double period = 0.3 + next();
  for (int i = 0; i < n; ++i) {
    const double t = 2459000.0 + 30.0 * next();
    const double mag = 12.0 + 0.4 * std::sin(6.283185307179586 * t / period) + 0.05 * next();
    char row[96];
    std::snprintf(row, sizeof row, "%.5f,%.3f,%s\n", t, mag, i % 3 ? "V" : "B");
    text += row;
  }
  return text;
}

std::map<std::string, std::string> outputs(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = slurp(entry.path());
  }
  return files;
}

// Every output equals the single-file command's stdout for the same options,
// on the examples (phased files) and on generated time series.
TEST(Batch, WritesWhatSingleRunsPrint) {
  const TempDir dir;
  std::vector<std::string> series;
  for (unsigned i = 0; i < 12; ++i) {
    series.push_back(dir.write("lc" + std::to_string(i) + ".csv", light_curve(i, 50 + 40 * i)));
  }
  // Past the classic capacity of 5000 observations: only with --no-limits.
  const std::vector<std::string> large = {dir.write("large0.csv", light_curve(90, 6000)),
                                          dir.write("large1.csv", light_curve(91, 7000))};
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> files;
    const char* extension;
  };
  const std::vector<std::string> examples = {example("contact.dat"), example("eclipsing.dat"),
                                             example("pulsating.dat")};
  const std::vector<Case> cases = {
      {{}, examples, "txt"},
      {{"--range", "0.05"}, examples, "txt"},
      {{"--echo"}, examples, "txt"},
      {{"--format", "csv"}, examples, "csv"},
      {{"--format", "json", "--echo"}, examples, "json"},
      {{"--period", "0.5672", "--band", "V", "--format", "json"}, {example("survey.csv")}, "json"},
      {{"--period", "0.41", "--format", "csv"}, series, "csv"},
      {{"--period", "0.41", "--epoch", "2459001", "--band", "B", "--range", "1.5"}, series, "txt"},
      {{"--no-limits", "--period", "0.41", "--format", "csv"}, large, "csv"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path out = dir.path() / ("out" + std::to_string(n++));
    std::vector<std::string> args = {"batch", "--jobs", "3", "-o", out.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Result batch = run_cli(args);
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_NE(
        batch.err.find("batch: " + std::to_string(c.files.size()) + " done, 0 failed, 0 skipped"),
        std::string::npos)
        << batch.err;
    EXPECT_EQ(outputs(out).size(), c.files.size());
    EXPECT_EQ(batch.err.find('\r'), std::string::npos) << "a progress bar off a terminal";
    for (const std::string& file : c.files) {
      std::vector<std::string> single = c.options;
      single.push_back(file);
      const Result alone = run_cli(single);
      ASSERT_EQ(alone.status, 0) << alone.err;
      EXPECT_EQ(slurp(out / (fs::path(file).stem().string() + "." + c.extension)), alone.out)
          << file;
    }
  }
}

TEST(Batch, PeriodsTableWithTwoBandsOfOneStar) {
  const TempDir dir;
  // A leading column that is not the time: the time-series options still hold
  // for the runs the periods table gives.
  std::string curve = light_curve(7, 300);
  std::string with_id;
  for (std::size_t at = 0, end; (end = curve.find('\n', at)) != std::string::npos; at = end + 1) {
    with_id += at == 0 ? "id,obs_time,mag,band\n" : "7," + curve.substr(at, end + 1 - at);
  }
  const std::string star = dir.write("star.csv", with_id);
  const std::string other = dir.write("other.csv", light_curve(8, 100));
  const std::string table =
      dir.write("periods.csv", "object,period,epoch,band\nstar,0.61,,V\nstar,0.62,2459002.5,B\n");
  const fs::path out = dir.path() / "out";
  const Result batch = run_cli({"batch", "--periods", table, "--time", "obs_time", "--format",
                                "csv", "-o", out.string(), star, other});
  EXPECT_EQ(batch.status, 0);
  EXPECT_NE(
      batch.err.find(other + ": skipped: no row for the object \"other\" in the periods table"),
      std::string::npos)
      << batch.err;
  EXPECT_NE(batch.err.find("batch: 2 done, 0 failed, 1 skipped"), std::string::npos) << batch.err;
  const auto files = outputs(out);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("star-V.csv"), run_cli({"--period", "0.61", "--time", "obs_time", "--band",
                                             "V", "--format", "csv", star})
                                        .out);
  EXPECT_EQ(files.at("star-B.csv"), run_cli({"--period", "0.62", "--epoch", "2459002.5", "--time",
                                             "obs_time", "--band", "B", "--format", "csv", star})
                                        .out);
}

TEST(Batch, GroupByGivesWhatEachObjectsOwnFileGives) {
  const TempDir dir;
  std::string table = "object,jd,mag,band\n";
  std::map<std::string, std::string> alone;
  for (unsigned i = 0; i < 3; ++i) {
    const std::string name = "star" + std::to_string(i);
    alone[name] = "jd,mag,band\n";
    const std::string curve = light_curve(20 + i, 120);
    std::size_t at = curve.find('\n') + 1;
    for (std::size_t end; (end = curve.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string row = curve.substr(at, end + 1 - at);
      alone[name] += row;
      table += name + "," + row;  // the objects' rows stay in time order, not interleaved
    }
  }
  const std::string survey = dir.write("survey.csv", table);
  const fs::path out = dir.path() / "out";
  const Result batch = run_cli({"batch", "--group-by", "object", "--period", "0.45", "--band", "V",
                                "-o", out.string(), survey});
  ASSERT_EQ(batch.status, 0) << batch.err;
  const auto files = outputs(out);
  ASSERT_EQ(files.size(), 3u);
  for (const auto& [name, text] : alone) {
    const std::string file = dir.write(name + ".csv", text);
    EXPECT_EQ(files.at(name + ".txt"), run_cli({"--period", "0.45", "--band", "V", file}).out)
        << name;
  }
}

TEST(Batch, ABadFileIsReportedAndTheRestWritten) {
  const TempDir dir;
  const std::string good1 = dir.write("good1.dat", "0.1 10.0\n0.2 10.5\n");
  const std::string bad = dir.write("bad.dat", "0.1 10.0\n0.2 10.x\n");
  const std::string good2 = dir.write("good2.dat", "0.3 11.0\n");
  const fs::path out = dir.path() / "out";
  const Result batch = run_cli({"batch", "-o", out.string(), good1, bad, good2});
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.out, "");
  // The single run's message, after the file's name.
  const std::string alone = run_cli({bad}).err;
  ASSERT_TRUE(alone.starts_with("tessivar-cli: error 2: ")) << alone;
  EXPECT_NE(batch.err.find("tessivar-cli: " + bad + ": " + alone.substr(14)), std::string::npos)
      << batch.err;
  EXPECT_NE(batch.err.find("batch: 2 done, 1 failed, 0 skipped"), std::string::npos) << batch.err;
  const auto files = outputs(out);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("good2.txt"), run_cli({good2}).out);

  // --fail-fast stops there: on one thread, the file after it is not run.
  const fs::path fast = dir.path() / "fast";
  const Result stopped =
      run_cli({"batch", "--jobs", "1", "--fail-fast", "-o", fast.string(), good1, bad, good2});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.err.find("batch: 1 done, 1 failed, 0 skipped, 1 not run"), std::string::npos)
      << stopped.err;
  EXPECT_EQ(outputs(fast).size(), 1u);

  // A failure of the plan alone (two inputs of one output name) fails the
  // batch too; with --fail-fast nothing runs after it.
  fs::create_directories(dir.path() / "a");
  fs::create_directories(dir.path() / "b");
  const std::string first = dir.write("a/same.dat", "0.1 10.0\n");
  const std::string second = dir.write("b/same.dat", "0.2 11.0\n");
  struct PlanCase {
    std::vector<std::string> options;
    const char* summary;
    std::size_t written;
  };
  const PlanCase plan_cases[] = {
      {{}, "batch: 1 done, 1 failed, 0 skipped, ", 1},
      {{"--fail-fast"}, "batch: 0 done, 1 failed, 0 skipped, 1 not run, ", 0},
  };
  int n = 0;
  for (const PlanCase& c : plan_cases) {
    SCOPED_TRACE(c.summary);
    const fs::path planned = dir.path() / ("planned" + std::to_string(n++));
    std::vector<std::string> args = {"batch", "-o", planned.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {first, second});
    const Result result = run_cli(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("tessivar-cli: " + second +
                              ": error 1: the output \"same.txt\" is "
                              "already that of \"" +
                              first + "\""),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(c.summary), std::string::npos) << result.err;
    EXPECT_EQ(outputs(planned).size(), c.written);
  }

  // Fixed and run again into the same folder: every output replaced, nothing else there.
  dir.write("bad.dat", "0.1 10.0\n0.2 10.7\n");
  dir.write("good2.dat", "0.3 11.5\n");
  const Result again = run_cli({"batch", "-o", out.string(), good1, bad, good2});
  EXPECT_EQ(again.status, 0) << again.err;
  const auto rewritten = outputs(out);
  EXPECT_EQ(rewritten.size(), 3u);
  EXPECT_EQ(rewritten.at("bad.txt"), run_cli({bad}).out);
  EXPECT_EQ(rewritten.at("good2.txt"), run_cli({good2}).out);
}

TEST(Batch, UsageErrors) {
  const TempDir dir;
  const std::string file = dir.write("a.dat", "0.1 10\n");
  const std::string out = (dir.path() / "out").string();
  const std::vector<std::vector<std::string>> cases = {
      {"batch", file},
      {"batch", "-o", out},
      {"batch", "--jobs", "0", "-o", out, file},
      {"batch", "--jobs", "1.5", "-o", out, file},
      {"batch", "--period", "1", "--periods", file, "-o", out, file},
      {"batch", "--group-by", "star", "-o", out, file},
      {"batch", "--band", "V", "-o", out, file},
  };
  for (const auto& args : cases) {
    const Result result = run_cli(args);
    EXPECT_EQ(result.status, 2) << args[1] << " " << result.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// Killed in the middle, a batch leaves outputs that are complete or absent;
// on SIGTERM it also removes its temporary files.
TEST(Batch, NoPartialOutputAfterAKill) {
  const TempDir dir;
  std::vector<std::string> files;
  for (unsigned i = 0; i < 60; ++i) {
    files.push_back(dir.write("lc" + std::to_string(i) + ".csv", light_curve(i, 4000)));
  }
  // A FIFO that nobody writes, last in the list: the batch cannot finish before
  // the kill however fast the machine is.
  const fs::path never_written = dir.path() / "zz-never-written.csv";
  ASSERT_EQ(mkfifo(never_written.c_str(), 0600), 0);
  files.push_back(never_written.string());
  ASSERT_EQ(run_cli({"--period", "0.41", "--echo", "--format", "json", files[0]}).status, 0);
  for (const int signal_number : {SIGKILL, SIGTERM}) {
    const fs::path out = dir.path() / ("out" + std::to_string(signal_number));
    std::vector<std::string> args = {"batch",  "--jobs",   "2",    "--period", "0.41",
                                     "--echo", "--format", "json", "-o",       out.string()};
    args.insert(args.end(), files.begin(), files.end());
    const pid_t pid = spawn_cli(args, dir.path() / "stdout", dir.path() / "stderr");
    ASSERT_GT(pid, 0);
    // Wait until the first output is there, then kill it mid-way.
    for (int i = 0; i < 2000 && !fs::exists(out / "lc1.json"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, signal_number);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended before the kill";
    std::size_t complete = 0;
    for (const auto& [name, text] : outputs(out)) {
      if (name.front() == '.') {
        EXPECT_EQ(signal_number, SIGKILL) << "temporary file left after SIGTERM: " << name;
        continue;
      }
      const fs::path input = (dir.path() / name).replace_extension(".csv");
      EXPECT_EQ(text,
                run_cli({"--period", "0.41", "--echo", "--format", "json", input.string()}).out)
          << name;
      ++complete;
    }
    EXPECT_GE(complete, 1u);
  }
}

}  // namespace
