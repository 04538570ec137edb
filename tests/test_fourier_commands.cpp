// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-cli fit, prewhiten and oc as processes: usage, errors, and the
// residuals file that is written whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "support/temp_dir.h"

namespace {

using tessivar::testing::slurp;
using tessivar::testing::TempDir;

tessivar::testing::ProcessResult run_cli(const std::vector<std::string>& args) {
  return tessivar::testing::run_program(TESSIVAR_CLI, args, tessivar::testing::Stdout::captured);
}

// A sinusoid with its first harmonic, errors given, at 60 irregular times.
std::string light_curve() {
  std::string text = "mjd,mag,magerr\n";
  for (int i = 0; i < 60; ++i) {
    const double t = 58000 + 0.37 * i + 0.05 * std::sin(i * 1.7);
    const double u = 2 * std::numbers::pi * t / 0.61;
    const double m = 14 + 0.3 * std::sin(u) + 0.1 * std::sin(2 * u + 1) + 0.002 * std::cos(i * 7.3);
    text += std::to_string(t) + "," + std::to_string(m) + ",0.01\n";
  }
  return text;
}

TEST(FourierCommands, BadUsageExitsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"fit", "x.csv"}, "fit needs --period"},
      {{"fit", "--period", "0.5", "--nterms", "0", "x.csv"},
       "--nterms takes a whole number of at least 1, not '0'"},
      {{"oc", "--period", "0.5", "x.csv"}, "oc needs --epoch"},
      {{"oc", "--period", "0.5", "--epoch", "1", "--method", "fast", "x.csv"},
       "--method takes auto, cycle, season or kwee, not 'fast'"},
      {{"prewhiten", "--period", "0.5", "x.csv"},
       "--period folds a time series; prewhiten finds the periods"},
      {{"prewhiten", "--snr", "-1", "x.csv"}, "--snr takes a number above 0, not '-1'"},
      {{"oc", "--period", "0.5", "--epoch", "1", "--min-coverage", "1.5", "x.csv"},
       "--min-coverage takes a part of the phase above 0 and at most 1, not '1.5'"},
      {{"fit", "--period", "0.5", "--clip", "0", "x.csv"},
       "--clip takes a number of sigmas above 0, not '0'"},
      {{"fit", "--period", "0.5", "--clip", "three", "x.csv"},
       "--clip takes a number of sigmas above 0, not 'three'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("tessivar-cli: ") + c.message + "\nTry 'tessivar-cli --help'.\n");
  }
}

// The fit's CSV says what clipping left out and each group's offset, and
// only where they were asked for; offsets without a period are refused.
TEST(FourierCommands, ClippingAndOffsetsAreRowsOfTheFit) {
  const TempDir dir;
  std::string text = light_curve();
  const std::size_t line_12 = [&] {
    std::size_t at = 0;
    for (int k = 0; k < 11; ++k) at = text.find('\n', at) + 1;
    return at;
  }();
  text.replace(text.find(',', line_12) + 1, 2, "15");  // a magnitude a mag off the curve
  std::string grouped = "mjd,mag,magerr,camera\n";
  for (std::size_t at = text.find('\n') + 1, k = 0; at < text.size(); ++k) {
    const std::size_t end = text.find('\n', at);
    grouped += text.substr(at, end - at) + (k % 3 == 0 ? ",bc\n" : ",bd\n");
    at = end + 1;
  }
  const std::string plain = dir.write("plain.csv", text);
  const std::string cameras = dir.write("cameras.csv", grouped);

  const auto fit = run_cli({"fit", "--period", "0.61", plain});
  ASSERT_EQ(fit.status, 0) << fit.err;
  EXPECT_EQ(fit.out.find("clipped"), std::string::npos);
  const auto clipped = run_cli({"fit", "--period", "0.61", "--clip", "5", plain});
  ASSERT_EQ(clipped.status, 0) << clipped.err;
  EXPECT_NE(clipped.out.find("\nobservations,59,\n"), std::string::npos) << clipped.out;
  EXPECT_TRUE(clipped.out.ends_with("\nclipped,1,\n")) << clipped.out;

  const auto offsets = run_cli({"fit", "--period", "0.61", "--offsets-by", "camera", cameras});
  ASSERT_EQ(offsets.status, 0) << offsets.err;
  EXPECT_NE(offsets.out.find("\noffset:bc,"), std::string::npos) << offsets.out;
  EXPECT_TRUE(offsets.out.ends_with("\noffset:bd,0,\n")) << offsets.out;  // the reference
  const auto no_period = run_cli({"period", "--offsets-by", "camera", cameras});
  EXPECT_EQ(no_period.status, 1);
  EXPECT_NE(no_period.err.find("offsets between groups are fitted with a Fourier series at the "
                               "period, which is not given"),
            std::string::npos)
      << no_period.err;
}

// A new user finds the three commands from the general help, and each
// answers --help with its own usage.
TEST(FourierCommands, GeneralHelpLeadsToEachCommand) {
  const auto general = run_cli({"--help"});
  ASSERT_EQ(general.status, 0);
  for (const std::string name :
       {"fold", "period", "batch", "batch-period", "fit", "prewhiten", "oc"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(general.out.find("\n       tessivar-cli " + name + " "), std::string::npos);
    EXPECT_NE(general.out.find("'tessivar-cli " + name + " --help'"), std::string::npos);
    const auto own = run_cli({name, "--help"});
    EXPECT_EQ(own.status, 0);
    EXPECT_TRUE(own.out.starts_with("usage: tessivar-cli " + name + " ")) << own.out;
  }
}

// The residuals are the observations less the model printed, under the
// file's column names, one line per observation.
TEST(FourierCommands, ResidualsFollowTheFit) {
  TempDir dir;
  const std::string input = dir.write("star.csv", light_curve());
  const std::string residuals = (dir.path() / "res.csv").string();
  const auto r = run_cli({"fit", "--period", "0.61", "--residuals", residuals, input});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nnterms,2,\n"), std::string::npos) << r.out;
  const std::string text = slurp(residuals);
  ASSERT_TRUE(text.starts_with("mjd,mag,magerr\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 61);
  // What is left is the 2 mmag ripple only.
  std::size_t pos = text.find('\n') + 1;
  while (pos < text.size()) {
    const std::size_t comma = text.find(',', pos);
    const double left = std::stod(text.substr(comma + 1));
    EXPECT_LT(std::abs(left), 0.005);
    pos = text.find('\n', pos) + 1;
  }
}

// A residuals path that is not a regular file is written in place, never
// replaced: here a FIFO whose reader is open before the run.
TEST(FourierCommands, ResidualsIntoAFifoKeepTheFifo) {
  TempDir dir;
  const std::string input = dir.write("star.csv", light_curve());
  const std::string fifo = (dir.path() / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto r = run_cli({"fit", "--period", "0.61", "--residuals", fifo, input});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string got(65536, '\0');
  const ssize_t n = ::read(reader, got.data(), got.size());
  ::close(reader);
  ASSERT_GT(n, 0);
  got.resize(static_cast<std::size_t>(n));
  EXPECT_TRUE(got.starts_with("mjd,mag,magerr\n")) << got;
  struct stat info;
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// On an error nothing is printed and the residuals file is neither made nor
// changed; an output that cannot be written is an error of its own.
TEST(FourierCommands, ResidualsAreAllOrNothing) {
  TempDir dir;
  const std::string good = dir.write("star.csv", light_curve());
  const std::string short_file = dir.write("short.csv", "t,mag\n1,2\n2,3\n3,2\n");
  const std::string kept = dir.write("kept.csv", "earlier\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  };
  const std::string missing = (dir.path() / "no" / "res.csv").string();
  const Case cases[] = {
      {"fit fails",
       {"fit", "--period", "0.61", "--residuals", kept, short_file},
       "tessivar-cli: error 6: 3 observations cannot fit 1 harmonic: it takes at least 4\n"},
      {"prewhitening fails",
       {"prewhiten", "--residuals", kept, short_file},
       "tessivar-cli: error 6: prewhitening needs at least 4 observations, not 3\n"},
      {"folder missing",
       {"fit", "--period", "0.61", "--residuals", missing, good},
       "tessivar-cli: error 1: cannot write \"" + missing + "\": No such file or directory\n"},
      {"fit's residuals over the FILE read",
       {"fit", "--period", "0.61", "--residuals", good, good},
       "tessivar-cli: error 1: cannot write \"" + good +
           "\": it is the FILE read; name another file for the residuals\n"},
      {"prewhitening's residuals over the FILE read",
       {"prewhiten", "--residuals", good, good},
       "tessivar-cli: error 1: cannot write \"" + good +
           "\": it is the FILE read; name another file for the residuals\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(slurp(kept), "earlier\n");
    EXPECT_EQ(slurp(good), light_curve());
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 3u);  // no temporary left behind
}

// When prewhitening finds nothing, stderr says why beside the empty table.
TEST(FourierCommands, PrewhiteningThatFindsNothingSaysWhy) {
  TempDir dir;
  const std::string star = dir.write("star.csv", light_curve());
  const std::string eight =
      dir.write("eight.csv", "t,mag\n1,2\n2,3\n3,2\n4,3\n5,2\n6,3\n7,2\n8,3\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* warning;
  };
  const Case cases[] = {
      {"no peak above the S/N",
       {"prewhiten", "--snr", "1e9", star},
       "warning: no frequency reached S/N 1e+09: the highest peak, at "},
      {"too few observations",
       {"prewhiten", eight},
       "warning: 8 observations are too few to fit a frequency with freedom to spare\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "frequency,frequency_error,period,amplitude,amplitude_error,phase,phase_error,snr,"
              "combination\n");
    EXPECT_NE(r.err.find(std::string("tessivar-cli: ") + c.warning), std::string::npos) << r.err;
  }
}

// Several files: one table, a row per star; a file that fails is said on
// stderr and left out, the others printed, and the status says one failed.
TEST(FourierCommands, SeveralFilesMakeOneTable) {
  TempDir dir;
  const std::string a = dir.write("a.csv", light_curve());
  const std::string b = dir.write("b.csv", light_curve());
  const std::string bad = dir.write("bad.csv", "t,mag\n1,2\n");
  const std::string table = dir.write("periods.csv", "object,period\na,0.61\nb,0.61\n");
  const auto r = run_cli({"fit", "--period", "0.61", a, bad, b});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with("file,band,period,period_error,nterms,")) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
  EXPECT_NE(r.out.find(a + ",,0.61,,2,60,"), std::string::npos);
  EXPECT_NE(r.out.find(b + ",,0.61,,2,60,"), std::string::npos);
  EXPECT_EQ(r.err, "tessivar-cli: \"" + bad +
                       "\": error 6: 1 observation cannot fit 1 harmonic: it takes at least 4\n");

  const auto from_table = run_cli({"fit", "--periods", table, a, b, bad});
  EXPECT_EQ(from_table.status, 0);
  EXPECT_EQ(from_table.out, r.out);
  EXPECT_EQ(from_table.err,
            "tessivar-cli: \"" + bad +
                "\": skipped: no row for the object \"bad\" in the periods table\n");
}

}  // namespace
