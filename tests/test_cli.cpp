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

#include <fstream>
#include <iterator>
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.out == Out::full ? " >/dev/full" : " >&-"));
    const Result r = run_cli(c.args, c.out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("tessivar-cli: cannot write the output: ") + c.reason + "\n");
  }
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
