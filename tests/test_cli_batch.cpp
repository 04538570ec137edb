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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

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
      {{"--period", "0.41", "--band", "V", "--format", "csv"}, series, "csv"},
      {{"--period", "0.41", "--epoch", "2459001", "--band", "B", "--range", "1.5"}, series, "txt"},
      {{"--no-limits", "--period", "0.41", "--band", "V", "--format", "csv"}, large, "csv"},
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
  std::vector<std::string> separate;
  for (const auto& [name, text] : alone) {
    const std::string file = dir.write(name + ".csv", text);
    separate.push_back(file);
    EXPECT_EQ(files.at(name + ".txt"), run_cli({"--period", "0.45", "--band", "V", file}).out)
        << name;
  }
  // And JSON says where the rows came from as for the object's own file: the
  // columns, time system and band, all but the file's name.
  const fs::path json_out = dir.path() / "json";
  ASSERT_EQ(run_cli({"batch", "--group-by", "object", "--period", "0.45", "--band", "V", "--format",
                     "json", "-o", json_out.string(), survey})
                .status,
            0);
  const auto json_files = outputs(json_out);
  for (const std::string& file : separate) {
    const std::string name = fs::path(file).stem().string();
    SCOPED_TRACE(name);
    auto grouped_json = nlohmann::json::parse(json_files.at(name + ".json"));
    auto own = nlohmann::json::parse(
        run_cli({"--period", "0.45", "--band", "V", "--format", "json", file}).out);
    for (auto* document : {&grouped_json, &own}) {
      document->erase("file");
      document->at("series").erase("source");
    }
    EXPECT_EQ(grouped_json.at("series").at("time_column"), "jd");
    EXPECT_EQ(grouped_json, own);
  }

  // A periods table's band wins over --band, grouped as for separate files.
  const std::string periods =
      dir.write("periods.csv", "object,period,band\nstar0,0.45,B\nstar1,0.5,\nstar2,0.4,V\n");
  std::vector<std::string> grouped_args = {
      "batch",  "--group-by", "object",
      "--band", "V",          "--periods",
      periods,  "-o",         (dir.path() / "grouped").string(),
      survey};
  std::vector<std::string> separate_args = {
      "batch", "--band", "V", "--periods", periods, "-o", (dir.path() / "separate").string()};
  separate_args.insert(separate_args.end(), separate.begin(), separate.end());
  const Result grouped = run_cli(grouped_args);
  ASSERT_EQ(grouped.status, 0) << grouped.err;
  ASSERT_EQ(run_cli(separate_args).status, 0);
  const auto by_table = outputs(dir.path() / "grouped");
  EXPECT_EQ(by_table.size(), 3u);
  EXPECT_TRUE(by_table.contains("star0-B.txt"));
  EXPECT_EQ(by_table, outputs(dir.path() / "separate"));
}

// An output's name comes from the data: a link left at it in the folder is
// replaced by the output, and the file it named elsewhere stays as it was.
TEST(Batch, ALinkInTheOutputFolderIsReplacedNotFollowed) {
  const TempDir dir;
  const std::string elsewhere = dir.write("elsewhere.txt", "not an output\n");
  const fs::path out = dir.path() / "out";
  fs::create_directory(out);
  fs::create_symlink(elsewhere, out / "contact.txt");
  const Result batch = run_cli({"batch", "-o", out.string(), example("contact.dat")});
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_EQ(slurp(elsewhere), "not an output\n");
  EXPECT_FALSE(fs::is_symlink(out / "contact.txt"));
  EXPECT_EQ(slurp(out / "contact.txt"), run_cli({example("contact.dat")}).out);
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

// An output folder that takes no file ends the batch at once, and a name it
// cannot take fails that run alone; messages name the output, never the
// temporary file behind it.
TEST(Batch, AnUnusableOutputFolderEndsTheBatch) {
  const TempDir dir;
  std::string curve;  // every bin filled: a listing of some 4 kB
  for (int k = 0; k < 200; ++k) curve += std::to_string(k / 100.0) + " 10.5\n";
  std::vector<std::string> inputs;
  for (int i = 0; i < 4; ++i) inputs.push_back(dir.write("s" + std::to_string(i) + ".dat", curve));
  const fs::path out = dir.path() / "out";
  std::vector<std::string> args = {"batch", "--jobs", "1", "--range", "2", "-o", out.string()};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const Result full = tessivar::testing::run_with_limits("ulimit -f 2", TESSIVAR_CLI, args);
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("error 1: cannot write \"" + (out / "s0.txt").string() +
                          "\": " + std::strerror(EFBIG) +
                          "; the output folder cannot be used, so the batch ends"),
            std::string::npos)
      << full.err;
  EXPECT_NE(full.err.find("batch: 0 done, 1 failed, 0 skipped, 3 not run"), std::string::npos)
      << full.err;
  EXPECT_TRUE(outputs(out).empty());

  if (geteuid() != 0) {  // the superuser may write anywhere
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const Result refused = run_cli({"batch", "-o", locked.string(), inputs[0]});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tessivar-cli: error 1: cannot write in the output folder \"" +
                               locked.string() + "\": " + std::strerror(EACCES) + "\n");
    fs::permissions(locked, fs::perms::owner_all);
  }

  const std::string name(300, 'n');
  const std::string table = dir.write(
      "survey.csv", "object,jd,mag\n" + name + ",1.0,10\n" + name + ",1.2,11\nshort,1.0,10\n");
  const fs::path grouped = dir.path() / "grouped";
  const Result long_name =
      run_cli({"batch", "--group-by", "object", "--period", "0.5", "-o", grouped.string(), table});
  EXPECT_EQ(long_name.status, 1);
  EXPECT_EQ(long_name.err.find(".tmp-"), std::string::npos) << long_name.err;
  EXPECT_NE(long_name.err.find(std::strerror(ENAMETOOLONG)), std::string::npos) << long_name.err;
  EXPECT_NE(long_name.err.find("batch: 1 done, 1 failed"), std::string::npos) << long_name.err;
  EXPECT_TRUE(outputs(grouped).contains("short.txt"));
}

// A periods table that is no readable file is reported as one, never an abort.
// Every -o makes its folder when missing, as batch -o always did; a folder
// that cannot be made is named, and no message names a temporary file.
TEST(Batch, OutputFoldersAreMadeWhenMissing) {
  const TempDir dir;
  const std::string survey = example("survey.csv");
  const std::string in = (dir.path() / "a" / "b").string();
  struct Case {
    std::vector<std::string> args;  // -o and its value are added at the end
    std::string out;                // what -o names
    std::string written;            // a file that the command then holds, under in
  };
  const Case cases[] = {
      {{"fold", "--period", "0.5672", "--all-bands", survey}, in, "survey-V-phased.dat"},
      {{"--period", "0.5672", "--all-bands", survey}, in, "survey-B.txt"},
      {{"batch-period", "--each-band", survey}, in + "/p.csv", "p.csv"},
      {{"batch", "--period", "0.5672", "--band", "V", "--table", in + "/t.csv", survey},
       "",
       "t.csv"},
      {{"batch", "--period", "0.5672", "--band", "V", survey}, in, "survey.txt"},
  };
  const std::string file = dir.write("file", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.written);
    fs::remove_all(dir.path() / "a");
    std::vector<std::string> args = c.args;
    // After a subcommand's name; first for a run.
    if (!c.out.empty()) args.insert(args.begin() + !args.front().starts_with('-'), {"-o", c.out});
    const Result made = run_cli(args);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::is_regular_file(fs::path(in) / c.written));

    // A file where the folder should be.
    for (std::string& a : args) {
      if (a.starts_with(in)) a.replace(0, in.size(), file + "/b");
    }
    const Result refused = run_cli(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("error 1: cannot make the output folder \"" + file +
                               "/b\": " + std::strerror(ENOTDIR) + "\n"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find(".tmp"), std::string::npos) << refused.err;
  }
}

TEST(Batch, APeriodsTableThatIsAFolderIsAnError) {
  const TempDir dir;
  const std::string file = dir.write("a.csv", "jd,mag\n1,10\n");
  const Result result =
      run_cli({"batch", "--periods", dir.path().string(), "-o", (dir.path() / "o").string(), file});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "tessivar-cli: error 1: cannot read periods table \"" +
                            dir.path().string() + "\": " + std::strerror(EISDIR) + "\n");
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
      {"batch", "--period", "1", "-o", out, "--table", out + ".csv", file},
      {"batch", "--period", "1", "--echo", "--table", out, file},
      {"batch-period", file},
      {"batch-period", "--period", "1", "-o", out, file},
      {"batch-period", "--all-bands", "--each-band", "-o", out, file},
      {"batch-period", "--each-band", "--band", "V", "-o", out, file},
      {"batch-period", "--format", "listing", "-o", out, file},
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
  ASSERT_EQ(
      run_cli({"--period", "0.41", "--band", "V", "--echo", "--format", "json", files[0]}).status,
      0);
  for (const int signal_number : {SIGKILL, SIGTERM}) {
    const fs::path out = dir.path() / ("out" + std::to_string(signal_number));
    std::vector<std::string> args = {"batch",    "--jobs", "2",  "--period",
                                     "0.41",     "--band", "V",  "--echo",
                                     "--format", "json",   "-o", out.string()};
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
      EXPECT_EQ(text, run_cli({"--period", "0.41", "--band", "V", "--echo", "--format", "json",
                               input.string()})
                          .out)
          << name;
      ++complete;
    }
    EXPECT_GE(complete, 1u);
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// A grouped survey table of n objects in two bands, and each object's rows alone.
struct Survey {
  std::string table;
  std::map<std::string, std::string> alone;
};
Survey make_survey(const TempDir& dir, unsigned n) {
  Survey survey;
  std::string table = "object,jd,mag,band\n";
  for (unsigned i = 0; i < n; ++i) {
    const std::string name = "star" + std::to_string(i);
    const std::string curve = light_curve(40 + i, 90 + 10 * static_cast<int>(i));
    survey.alone[name] = dir.write(name + ".csv", curve);
    for (const std::string& row : lines_of(curve.substr(curve.find('\n') + 1))) {
      table += name + "," + row + "\n";
    }
  }
  survey.table = dir.write("survey.csv", table);
  return survey;
}

// Each row of the periods table holds what tessivar-cli period prints for that
// curve alone: the best peak's period and power, and the table folds again.
TEST(BatchPeriod, RowsAreThoseOfSinglePeriodRuns) {
  const TempDir dir;
  const Survey survey = make_survey(dir, 4);
  std::vector<std::string> files;
  for (const auto& [name, path] : survey.alone) files.push_back(path);
  struct Case {
    std::vector<std::string> batch;                                      // options of batch-period
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;  // band, period options
  };
  const std::vector<Case> cases = {
      {{"--band", "V"}, {{"V", {"--band", "V"}}}},
      {{"--all-bands", "--method", "pdm", "--max-period", "2"},
       {{"", {"--all-bands", "--method", "pdm", "--max-period", "2"}}}},
      // A row per band, bands in the order the curve first holds them.
      {{"--each-band"}, {{"B", {"--band", "B"}}, {"V", {"--band", "V"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batch.front());
    for (const bool grouped : {false, true}) {
      SCOPED_TRACE(grouped ? "grouped" : "files");
      const std::string table = (dir.path() / "periods.csv").string();
      std::vector<std::string> args = {"batch-period", "--jobs", "3", "-o", table};
      args.insert(args.end(), c.batch.begin(), c.batch.end());
      if (grouped) {
        args.insert(args.end(), {"--group-by", "object", survey.table});
      } else {
        args.insert(args.end(), files.begin(), files.end());
      }
      const Result batch = run_cli(args);
      ASSERT_EQ(batch.status, 0) << batch.err;
      EXPECT_EQ(batch.out, "");
      const std::vector<std::string> rows = lines_of(slurp(table));
      ASSERT_EQ(rows.size(), 1 + survey.alone.size() * c.rows.size());
      EXPECT_EQ(rows[0], "object,band,period,power,false_alarm,uncertainty,observations");
      std::size_t at = 1;
      for (const auto& [name, path] : survey.alone) {
        for (const auto& [band, options] : c.rows) {
          std::vector<std::string> single = {"period"};
          single.insert(single.end(), options.begin(), options.end());
          single.push_back(path);
          const Result alone = run_cli(single);
          ASSERT_EQ(alone.status, 0) << alone.err;
          // period,frequency,power,false_alarm,uncertainty: all but the
          // frequency, as the period search spells them
          // (the first five fields: the criterion's are not in the table)
          std::string best = lines_of(alone.out).at(1);
          std::size_t end = 0;
          for (int field = 0; field < 5; ++field) end = best.find(',', end + 1);
          best.resize(end);
          const std::size_t first = best.find(','), second = best.find(',', first + 1);
          const std::string expected =
              name + "," + band + "," + best.substr(0, first) + best.substr(second) + ",";
          const std::string row = rows.at(at++);
          EXPECT_TRUE(row.starts_with(expected)) << row << " against " << best;
        }
      }
    }
  }
  // The table is a periods table: the batch folds each curve with its period.
  const fs::path out = dir.path() / "folded";
  const Result fold = run_cli({"batch", "--periods", (dir.path() / "periods.csv").string(), "-o",
                               out.string(), survey.alone.at("star0")});
  EXPECT_EQ(fold.status, 0) << fold.err;
  EXPECT_EQ(outputs(out).size(), 2u);  // star0-V.txt, star0-B.txt
}

// Visual estimates ("Vis.", no errors) beside CCD bands with errors: with
// --each-band each band's row is that of its search alone, and --unweighted
// gives period --unweighted's rows.
TEST(BatchPeriod, EachBandIsWeightedOnItsOwn) {
  const TempDir dir;
  std::string curve = "jd,mag,err,band\n";
  const char* const bands[] = {"V", "B", "Vis."};
  for (int i = 0; i < 150; ++i) {
    const double t = 2459000.0 + 0.173 * i + 0.01 * (i % 5);
    const double mag = 12.0 + 0.4 * std::sin(6.283185307179586 * t / 0.4321) + 0.02 * (i % 3);
    const char* band = bands[i % 3];
    const std::string err = i % 3 == 2 ? "" : std::to_string(0.01 + 0.005 * (i % 4));
    char row[96];
    std::snprintf(row, sizeof row, "%.4f,%.4f,%s,%s\n", t, mag, err.c_str(), band);
    curve += row;
  }
  const std::string file = dir.write("star.csv", curve);
  struct Case {
    std::vector<std::string> batch;                                      // options of batch-period
    std::vector<std::pair<std::string, std::vector<std::string>>> rows;  // band, period options
  };
  const std::vector<Case> cases = {
      {{"--each-band"},
       {{"V", {"--band", "V"}}, {"B", {"--band", "B"}}, {"Vis.", {"--band", "Vis."}}}},
      {{"--all-bands", "--unweighted"}, {{"", {"--all-bands", "--unweighted"}}}},
      {{"--band", "V", "--unweighted"}, {{"V", {"--band", "V", "--unweighted"}}}},
  };
  const std::string table = (dir.path() / "periods.csv").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batch.front() + " " + c.batch.back());
    std::vector<std::string> args = {"batch-period", "-o", table};
    args.insert(args.end(), c.batch.begin(), c.batch.end());
    args.push_back(file);
    const Result batch = run_cli(args);
    ASSERT_EQ(batch.status, 0) << batch.err;
    const std::vector<std::string> rows = lines_of(slurp(table));
    ASSERT_EQ(rows.size(), 1 + c.rows.size());
    for (std::size_t k = 0; k < c.rows.size(); ++k) {
      const auto& [band, options] = c.rows[k];
      std::vector<std::string> single = {"period"};
      single.insert(single.end(), options.begin(), options.end());
      single.push_back(file);
      const Result alone = run_cli(single);
      ASSERT_EQ(alone.status, 0) << alone.err;
      // period,frequency,power,false_alarm,uncertainty,...: the table's columns
      // are those less the frequency and what follows the uncertainty.
      const std::string best = lines_of(alone.out).at(1);
      std::size_t comma[5] = {};
      for (std::size_t j = 0, at = 0; j < 5; ++j) at = comma[j] = best.find(',', at + (j > 0));
      const std::string expected = "star," + band + "," + best.substr(0, comma[0]) +
                                   best.substr(comma[1], comma[4] - comma[1]) + ",";
      EXPECT_TRUE(rows[k + 1].starts_with(expected)) << rows[k + 1] << " against " << best;
    }
  }
}

// --table holds every run's bins, in the plan's order, each row the per-file
// output's row after the object and band; JSON lines the per-file JSON's bins.
TEST(BatchTable, RowsAreThoseOfThePerFileOutputs) {
  const TempDir dir;
  const Survey survey = make_survey(dir, 5);
  const std::string periods =
      dir.write("periods.csv",
                "object,period,epoch,band\nstar3,0.61,,V\nstar0,0.45,,V\nstar0,0.45,2459001.5,B\n"
                "star2,\"0.52\",,B\n");
  const fs::path out = dir.path() / "out";
  const std::vector<std::string> common = {"--periods", periods, "--group-by", "object",
                                           "--range",   "0.5",   "--jobs",     "4"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, common.begin(), common.end());
    args.push_back(survey.table);
    return run_cli(args);
  };
  ASSERT_EQ(with({"batch", "--format", "csv", "-o", out.string()}).status, 0);
  ASSERT_EQ(with({"batch", "--format", "json", "-o", out.string()}).status, 0);
  const std::string csv_table = (dir.path() / "bins.csv").string();
  const std::string json_table = (dir.path() / "bins.jsonl").string();
  const Result csv = with({"batch", "--table", csv_table});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.err.find("batch: 4 done, 0 failed, 2 skipped"), std::string::npos) << csv.err;
  ASSERT_EQ(with({"batch", "--format", "json", "--table", json_table}).status, 0);

  const auto files = outputs(out);
  std::string expected = "object,band,phase,magnitude,count,std_dev,std_error,min,max\n";
  std::vector<nlohmann::json> bins;
  // The plan's order: objects as the table first holds them, an object's runs
  // in the periods table's order.
  for (const auto& [object, band] : std::vector<std::pair<std::string, std::string>>{
           {"star0", "V"}, {"star0", "B"}, {"star2", "B"}, {"star3", "V"}}) {
    const std::string name = band.empty() ? object : object + "-" + band;
    const std::vector<std::string> rows = lines_of(files.at(name + ".csv"));
    for (std::size_t i = 1; i < rows.size(); ++i)
      expected += object + "," + band + "," + rows[i] + "\n";
    const nlohmann::json document = nlohmann::json::parse(files.at(name + ".json"));
    for (nlohmann::json bin : document["bins"]) {
      bins.push_back({{"object", object}, {"band", band}});
      bins.back().update(bin);
    }
  }
  EXPECT_EQ(slurp(csv_table), expected);
  const std::vector<std::string> lines = lines_of(slurp(json_table));
  ASSERT_EQ(lines.size(), bins.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(nlohmann::json::parse(lines[i]), bins[i]) << lines[i];
  }
}

// A table through a symbolic link replaces the file it names and keeps the
// link; a device (stdout) is written to, never renamed over.
TEST(BatchTable, ThroughALinkOrOntoADevice) {
  const TempDir dir;
  const std::string curve = dir.write("lc.csv", light_curve(3, 200));
  const std::string real = dir.write("real.csv", "an older table\n");
  const fs::path link = dir.path() / "link.csv";
  fs::create_symlink("real.csv", link);
  const Result linked = run_cli({"batch-period", "--band", "V", "-o", link.string(), curve});
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(link));
  const Result out = run_cli({"batch-period", "--band", "V", "-o", "/dev/stdout", curve});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_TRUE(
      out.out.starts_with("object,band,period,power,false_alarm,uncertainty,observations\nlc,V,"))
      << out.out;
  EXPECT_EQ(slurp(real), out.out);
  const Result full = run_cli({"batch", "--period", "0.4", "--table", "/dev/full", curve});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("cannot write \"/dev/full\""), std::string::npos) << full.err;
}

// Killed in the middle, a batch writing a table leaves no table, or the one an
// earlier batch wrote, whole; after SIGTERM no temporary file either.
TEST(BatchTable, AKillLeavesTheTableCompleteOrAbsent) {
  const TempDir dir;
  std::vector<std::string> files;
  for (unsigned i = 0; i < 20; ++i) {
    files.push_back(dir.write("lc" + std::to_string(i) + ".csv", light_curve(i, 300)));
  }
  const fs::path never_written = dir.path() / "zz-never-written.csv";
  ASSERT_EQ(mkfifo(never_written.c_str(), 0600), 0);
  const fs::path folder = dir.path() / "tables";
  fs::create_directories(folder);
  for (const bool periods : {false, true}) {
    SCOPED_TRACE(periods ? "batch-period" : "batch --table");
    const fs::path table = folder / (periods ? "periods.csv" : "bins.csv");
    std::vector<std::string> args;
    if (periods) {
      args = {"batch-period", "--band", "V", "--jobs", "2", "-o", table.string()};
    } else {
      args = {"batch", "--period", "0.41", "--band", "V", "--jobs", "2", "--table", table.string()};
    }
    args.insert(args.end(), files.begin(), files.end());
    const Result whole = run_cli(args);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string earlier = slurp(table);
    args.push_back(never_written.string());
    for (const int signal_number : {SIGKILL, SIGTERM}) {
      const pid_t pid = spawn_cli(args, dir.path() / "stdout", dir.path() / "stderr");
      ASSERT_GT(pid, 0);
      // Until the runs are through: stderr names no run yet, so wait a moment.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(pid, signal_number);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << "the batch ended before the kill";
      EXPECT_EQ(slurp(table), earlier);
      for (const auto& [name, text] : outputs(folder)) {
        if (name.front() == '.') ADD_FAILURE() << "temporary file left: " << name;
      }
    }
    fs::remove(table);
    const pid_t pid = spawn_cli(args, dir.path() / "stdout", dir.path() / "stderr");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(fs::exists(table));
  }
}

}  // namespace
