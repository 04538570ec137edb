// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/data_file.h"
#include "analysis/run_error.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

using testing::TempDir;
using Pairs = std::vector<std::pair<double, double>>;

// Opens the file and takes pairs until at_end() is true, so a file with no fields gives an empty
// list. A RunError from the constructor or from a read goes straight to the caller, and the pairs
// gathered before it are dropped.
Pairs read_all(const std::string& path) {
  DataFileReader file(path);
  Pairs pairs;
  while (!file.at_end()) {
    // The phase is read in a statement of its own because C++ leaves the order of a call's
    // arguments open: with both reads inside emplace_back, the magnitude could be taken from the
    // file first.
    const double phase = file.read_phase();
    pairs.emplace_back(phase, file.read_magnitude());
  }
  return pairs;
}

TEST(DataFileReader, SeparatorsAndLineEnds) {
  struct Case {
    const char* what;
    std::string bytes;
    Pairs pairs;
  };
  // Compared with ==, so a spelling such as +1e-1 or 1.2E1 must give the very double that the
  // literal 0.1 or 12.0 does.
  const Pairs two = {{0.1, 12.0}, {0.2, 13.0}};
  // The 65535 blanks put CR in the last byte of a 65536-byte read and LF in the first byte of the
  // next. The byte-order mark is a literal of its own because a hex escape takes in every hex
  // digit after it: the 0 of 0.1 would become part of \xBF.
  const Case cases[] = {
      {"CR LF lines", "0.1 12\r\n0.2 13\r\n", two},
      {"LF lines", "0.1 12\n0.2 13\n", two},
      {"CR lines", "0.1 12\r0.2 13\r", two},
      {"CR LF across the read buffer's end", std::string(65535, ' ') + "\r\n0.1 12 0.2 13", two},
      {"commas", "0.1,12\n0.2, 13\n", two},
      {"blanks and tabs around a comma", "0.1 \t, 12\r\n0.2\t,\t13", two},
      {"commas between pairs too", "0.1,12,0.2,13", two},
      {"a pair across a line end", "0.1\n12 0.2\n13\n", two},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "0.1 12\n0.2 13\n",
       two},
      {"blank lines and trailing blanks", "\n\n0.1 12  \n\n0.2 13 \t\r\n  \n", two},
      {"no final line end", "0.1 12\n0.2 13", two},
      {"no final line end after CR lines and a byte-order mark",
       "\xEF\xBB\xBF"
       "0.1 12\r0.2,13",
       two},
      {"signs and exponents", "+1e-1 1.2E1\n.2 13.\n", two},
      {"empty file", "", {}},
      {"only blanks", " \r\n\t\n", {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_all(dir.write("data.txt", c.bytes)), c.pairs);
  }
}

TEST(DataFileReader, FaultsNameTheFileTheLineAndTheField) {
  struct Case {
    const char* what;
    std::string bytes;
    ErrorNumber number;
    // The text after the file's name; the check below puts the name in front, as the path differs
    // from run to run.
    std::string message;
  };
  const Case cases[] = {
      {"not a number", "1 2\n3 x\n", ErrorNumber::field, "line 2: \"x\" is not a number"},
      {"trailing letters", "12x 1\n", ErrorNumber::field, "line 1: \"12x\" is not a number"},
      {"nan", "0.5 nan\n", ErrorNumber::field, "line 1: \"nan\" is not a number"},
      {"inf", "inf 1\n", ErrorNumber::field, "line 1: \"inf\" is not a number"},
      {"semicolon", "0.5;12\n", ErrorNumber::field, "line 1: \"0.5;12\" is not a number"},
      {"too large", "0.5 1e999\n", ErrorNumber::field,
       "line 1: \"1e999\" is too large for a number"},
      {"two commas", "1,,2\n", ErrorNumber::field, "line 1: two commas in a row"},
      {"two commas apart", "1 2\n3 ,\n, 4\n", ErrorNumber::field, "line 3: two commas in a row"},
      {"leading comma", "\n,1 2\n", ErrorNumber::field, "line 2: comma with no field before it"},
      {"trailing comma", "1 2,\n\n", ErrorNumber::field, "line 1: comma with no field after it"},
      {"pair cut", "1 2\r\n3\r\n", ErrorNumber::pair_cut,
       "line 2: the file ends in the middle of a pair: the last phase has no magnitude"},
      {"pair cut after a comma", "1 2\n3,", ErrorNumber::pair_cut,
       "line 2: the file ends in the middle of a pair: the last phase has no magnitude"},
      {"CR lines", "0.1 12\r0.2 x\r", ErrorNumber::field, "line 2: \"x\" is not a number"},
      {"CR LF is one line end", "0.1 12\r\n0.2 x\r\n", ErrorNumber::field,
       "line 2: \"x\" is not a number"},
      {"LF CR is two", "0.1 12\n\r0.2 x", ErrorNumber::field, "line 3: \"x\" is not a number"},
      {"a field between CR and LF", "0.1\r12\n0.2 x", ErrorNumber::field,
       "line 3: \"x\" is not a number"},
      {"CR then CR LF", "0.1 12\r\r\n0.2 x", ErrorNumber::field, "line 3: \"x\" is not a number"},
      {"CR LF split by the read buffer's end", std::string(65535, ' ') + "\r\n0.1 x",
       ErrorNumber::field, "line 2: \"x\" is not a number"},
      {"comma after CR lines", "1 2\r3 4,\r\r", ErrorNumber::field,
       "line 2: comma with no field after it"},
      {"pair cut after CR lines", "1 2\r\r3", ErrorNumber::pair_cut,
       "line 3: the file ends in the middle of a pair: the last phase has no magnitude"},
      {"control bytes", std::string("0.5 1\x01\x7f\n", 8), ErrorNumber::field,
       "line 1: \"1\\x01\\x7f\" is not a number"},
      {"long field", std::string(300, '7'), ErrorNumber::field,
       "line 1: a field is longer than 256 characters (\"" + std::string(40, '7') + "...\")"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.write("data.txt", c.bytes);
    try {
      read_all(path);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_EQ(e.what(), "data file \"" + path + "\", " + c.message);
    }
  }
}

// Fields are read where they lie in the read buffer; one that the buffer's end
// cuts must read as if it were whole, and a fault there must read the same.
TEST(DataFileReader, FieldsCutByTheBufferEnd) {
  // Has to match the reader's own size. Were the two to differ, these checks could still pass
  // without a field ever meeting the cut.
  constexpr std::size_t buffer = 65536;  // the reader's fread size
  const std::string line = "0.1234567, -12.5e-1\r\n";
  TempDir dir;
  // The line is 21 bytes long, so the 21 shifts put the buffer's end at each place in it once.
  // With shift 0 the cut falls 16 bytes into a line, between "-12.5" and "e-1"; with shift 17 it
  // falls between CR and LF.
  for (std::size_t shift = 0; shift < line.size(); ++shift) {
    SCOPED_TRACE(shift);
    // Whole lines are added until the text runs at least one line past the buffer, so the last
    // line lies wholly beyond the cut and its pair shows that the reader is still in step there.
    std::string bytes(shift, ' ');
    while (bytes.size() < buffer + line.size()) bytes += line;
    const std::size_t lines = (bytes.size() - shift) / line.size();
    const Pairs pairs = read_all(dir.write("data.txt", bytes));
    ASSERT_EQ(pairs.size(), lines);
    EXPECT_EQ(pairs.back(), std::make_pair(0.1234567, -1.25));

    // The 1 and x land before the cut, the 2 and the blank after it. The blank ends the field, but
    // its start may be older text: with shift 0 the field becomes "-121x2".
    bytes.replace(buffer - 2, 4, "1x2 ");  // a bad field across the cut
    // The search goes back from the last byte before the replacement, to find where the field that
    // now holds "1x2" begins.
    const std::size_t start = bytes.find_last_of(" ,\r\n", buffer - 3) + 1;
    const std::string field =
        bytes.substr(start, bytes.find_first_of(" ,\r\n", buffer - 2) - start);
    long line_number = 1;  // a line ends at CR, at LF, and once at CR LF
    // With shift 15 the replacement overwrites an LF; the CR left before it still ends its line,
    // so the bad field counts as being on the next one.
    for (std::size_t i = 0; i < start; ++i) {
      if (bytes[i] == '\r' || (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))) ++line_number;
    }
    const std::string path = dir.write("data.txt", bytes);
    try {
      read_all(path);
      ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.what(), "data file \"" + path + "\", line " + std::to_string(line_number) +
                              ": \"" + field + "\" is not a number");
    }
  }
}

TEST(DataFileReader, FilesThatCannotBeOpened) {
  TempDir dir;
  const std::string missing = (dir.path() / "missing.dat").string();
  const std::string folder = dir.path().string();
  const std::string fifo = (dir.path() / "p").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string fifo_link = (dir.path() / "d.dat").string();
  // The link has an ordinary data file's name, yet the message expected is the FIFO's: the kind is
  // judged by what the link leads to.
  std::filesystem::create_symlink(fifo, fifo_link);
  // A newline, an escape character and a byte outside ASCII: the message must show them as \n,
  // \x1b and \xff instead of passing them on raw.
  const std::string odd = (dir.path() / "a\nb\x1b[2J\xff.dat").string();
  const std::string odd_shown = dir.path().string() + "/a\\nb\\x1b[2J\\xff.dat";
  constexpr FileKinds regular = FileKinds::regular_only;
  struct Case {
    std::string name;
    std::string message;
    // Cases that give no kind run with any; those that end in regular must also refuse FIFOs and
    // devices. No one writes to the FIFO here, so a plain blocking open of it would hang the test.
    FileKinds kinds = FileKinds::any;
  };
  std::vector<Case> cases = {
      {"", "no data file given: choose a file first"},
      {missing, "cannot open data file \"" + missing + "\": No such file or directory"},
      {folder, "cannot open data file \"" + folder + "\": it is a directory, not a file"},
      {odd, "cannot open data file \"" + odd_shown + "\": No such file or directory"},
      {missing, "cannot open data file \"" + missing + "\": No such file or directory", regular},
      {folder, "cannot open data file \"" + folder + "\": it is a directory, not a file", regular},
      {fifo, "cannot open data file \"" + fifo + "\": it is a FIFO, not a regular file", regular},
      {fifo_link, "cannot open data file \"" + fifo_link + "\": it is a FIFO, not a regular file",
       regular},
      {"/dev/null",
       "cannot open data file \"/dev/null\": it is a character device, not a regular file",
       regular},
  };
  if (std::filesystem::exists("/proc/self/mem")) {  // opens, but its first read fails
    cases.push_back(
        {"/proc/self/mem", "cannot read data file \"/proc/self/mem\": Input/output error"});
  }
  if (geteuid() != 0) {  // root reads everything, so only others can see this one
    const std::string locked = dir.write("locked.dat", "1 2\n");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    cases.push_back({locked, "cannot open data file \"" + locked + "\": Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Nothing is read after construction, so the constructor itself has to raise each fault, the
      // failing first read of /proc/self/mem included.
      DataFileReader file(c.name, c.kinds);
      ADD_FAILURE() << "opened";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), ErrorNumber::file);
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// The command line reads pipes and FIFOs as cat does: the reader waits for the
// writer and takes everything it writes.
TEST(DataFileReader, ReadsAFifo) {
  TempDir dir;
  const std::string fifo = (dir.path() / "p").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO blocks until its other end is opened too, so the writer needs its own thread,
  // started before read_all. The ofstream is a temporary: it closes at the end of the statement,
  // and that close is what gives the reader its end of file.
  std::thread writer([&] { std::ofstream(fifo) << "0.1 12\n0.2 13\n"; });
  const Pairs pairs = read_all(fifo);
  writer.join();
  EXPECT_EQ(pairs, (Pairs{{0.1, 12.0}, {0.2, 13.0}}));
}

}  // namespace
}  // namespace tessivar
