// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Files no observer writes, made here on the fly: each must fail at once with
// its own error, in memory bounded by the tables and one field, never by the file.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "analysis/compute_run.h"
#include "analysis/run_error.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

using testing::RecordingHost;
using testing::TempDir;

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Writes count copies of chunk to path, a piece at a time.
void write_repeated(const std::string& path, const std::string& chunk, long count) {
  std::ofstream out(path, std::ios::binary);
  std::string block;
  for (int i = 0; i < 4096; ++i) block += chunk;
  for (long written = 0; written < count; written += 4096) {
    const long n = std::min<long>(4096, count - written);
    out.write(block.data(),
              static_cast<std::streamsize>(chunk.size() * static_cast<std::size_t>(n)));
  }
}

class HostileFile : public ::testing::Test {
 protected:
  void expect_error(const std::string& path, ErrorNumber number, const std::string& message) {
    host.file_name = path;
    const long before = peak_rss_kib();
    try {
      analysis.compute_run();
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), number);
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_LT(peak_rss_kib() - before, 64 * 1024) << "memory grew with the file";
    EXPECT_EQ(host.echo_sets, 0);
  }

  TempDir dir;
  RecordingHost host;
  PhaseBinAnalysis analysis{host};
};

// A fault in the contents of the file at path, as the reader words it.
std::string in_file(const std::string& path, const std::string& what) {
  return "data file \"" + path + "\", " + what;
}

const std::string nul_field = "line 1: \"" + [] {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "\\x00";
  return s;
}() + "...\" is not a number";

TEST_F(HostileFile, GigabyteWithNoSeparator) {
  const auto path = dir.path() / "sparse.dat";
  std::ofstream(path).close();
  std::filesystem::resize_file(path, 1L << 30);  // sparse: all NUL bytes, no disk used
  expect_error(path.string(), ErrorNumber::field, in_file(path.string(), nul_field));
}

TEST_F(HostileFile, DevZero) {
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero here";
  expect_error("/dev/zero", ErrorNumber::field, in_file("/dev/zero", nul_field));
}

TEST_F(HostileFile, TenMillionPairs) {
  const std::string path = (dir.path() / "ten-million.dat").string();
  write_repeated(path, "0.5 12.25\n", 10'000'000);
  expect_error(path, ErrorNumber::capacity,
               in_file(path,
                       "line 5001: the data goes on after observation 5000, the most a run "
                       "can take"));
}

TEST_F(HostileFile, MillionCharacterLines) {
  const std::string digits = (dir.path() / "digits.dat").string();
  write_repeated(digits, "1", 1'000'000);
  expect_error(digits, ErrorNumber::field,
               in_file(digits, "line 1: a field is longer than 256 characters (\"" +
                                   std::string(40, '1') + "...\")"));

  const std::string pairs = (dir.path() / "pairs.dat").string();
  write_repeated(pairs, "0.5 1 ", 1'000'000 / 6);
  expect_error(pairs, ErrorNumber::capacity,
               in_file(pairs,
                       "line 1: the data goes on after observation 5000, the most a run "
                       "can take"));
}

TEST_F(HostileFile, BinaryBytes) {
  std::mt19937 random(20261220);
  std::string bytes(1 << 20, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  bytes[0] = '\x80';  // no number starts with it, so the error is known
  const std::string path = dir.write("binary.dat", bytes);
  host.file_name = path;
  try {
    analysis.compute_run();
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), ErrorNumber::field);
    EXPECT_EQ(std::string(e.what()).rfind(in_file(path, "line 1: \"\\x80"), 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace tessivar
