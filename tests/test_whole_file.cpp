// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/output/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using testing::TempDir;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::size_t entries(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// A new file, a replaced one (its permissions kept) and one behind a link (the
// link kept), each with nothing else left in the folder.
TEST(WholeFile, WritesNewReplacedAndLinkedFiles) {
  const TempDir dir;
  const fs::path fresh = dir.path() / "fresh.txt";
  ASSERT_FALSE(write_whole_file(fresh.string(), "new\n"));
  EXPECT_EQ(slurp(fresh), "new\n");

  const std::string old = dir.write("old.txt", "an older text that is longer\n");
  ASSERT_EQ(::chmod(old.c_str(), 0640), 0);
  ASSERT_FALSE(write_whole_file(old, "short\n"));
  EXPECT_EQ(slurp(old), "short\n");
  EXPECT_EQ(fs::status(old).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  const fs::path link = dir.path() / "link.txt";
  fs::create_symlink("old.txt", link);
  const fs::path dangling = dir.path() / "dangling.txt";
  fs::create_symlink("made.txt", dangling);
  for (const auto& [name, through] :
       {std::pair{link, dir.path() / "old.txt"}, std::pair{dangling, dir.path() / "made.txt"}}) {
    SCOPED_TRACE(name.string());
    ASSERT_FALSE(write_whole_file(name.string(), "through\n"));
    EXPECT_TRUE(fs::is_symlink(name));
    EXPECT_EQ(slurp(through), "through\n");
  }
  EXPECT_EQ(entries(dir.path()), 5u);
}

// Whatever fails, the old file stays as it was and no temporary is left.
TEST(WholeFile, AFailureKeepsTheOldFile) {
  const TempDir dir;
  const std::string old = dir.write("old.txt", "kept\n");
  {
    const FileSizeLimit full(16);
    const auto fault = write_whole_file(old, std::string(64, 'x'));
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->error, EFBIG);
    EXPECT_EQ(fault->reason(), std::strerror(EFBIG));
  }
  {
    WholeFile unfinished(old);
    unfinished.write("never named\n");
  }
  const auto missing = write_whole_file((dir.path() / "no" / "x.txt").string(), "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->error, ENOENT);
  EXPECT_EQ(slurp(old), "kept\n");
  EXPECT_EQ(entries(dir.path()), 1u);
}

// A folder, a FIFO or a device is refused, never replaced; asked to, a FIFO
// or a device is written in place.
TEST(WholeFile, SpecialFilesAreRefusedOrWrittenIn) {
  const TempDir dir;
  const fs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder");
  struct Case {
    std::string path;
    FileFault::Kind kind;
    std::string reason;
  };
  const Case cases[] = {
      {fifo.string(), FileFault::Kind::special, "not a regular file"},
      {"/dev/null", FileFault::Kind::special, "not a regular file"},
      {(dir.path() / "folder").string(), FileFault::Kind::folder, std::strerror(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto fault = write_whole_file(c.path, "x");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, c.kind);
    EXPECT_EQ(fault->reason(), c.reason);
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  const WholeFileOptions in_place{.special = SpecialFile::write_in};
  EXPECT_FALSE(write_whole_file("/dev/null", "x", in_place));
  const auto full = write_whole_file("/dev/full", "x", in_place);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->error, ENOSPC);
  EXPECT_EQ(entries(dir.path()), 2u);
}

// Asked to write in place, an open descriptor's name is written after what
// its file holds, while a regular file that merely lies under /dev (a tmpfs
// such as /dev/shm) is replaced as any other.
TEST(WholeFile, InPlaceOnlyForAnOpenDescriptor) {
  const WholeFileOptions in_place{.special = SpecialFile::write_in};
  const TempDir dir;
  const std::string held = dir.write("held.txt", "old\n");
  const int fd = ::open(held.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(write_whole_file("/dev/fd/" + std::to_string(fd), "new\n", in_place));
  ::close(fd);
  EXPECT_EQ(slurp(held), "old\nnew\n");

  std::string shm = "/dev/shm/tessivar-test-XXXXXX";
  if (::mkdtemp(shm.data()) == nullptr) GTEST_SKIP() << "no /dev/shm to write in";
  const std::string name = shm + "/residuals.csv";
  for (const char* text : {"first\n", "second\n"})
    EXPECT_FALSE(write_whole_file(name, text, in_place));
  EXPECT_EQ(slurp(name), "second\n");
  fs::remove_all(shm);
}

// Written in pieces, the file is complete and named only on commit, and a
// temporary's slot is empty again afterwards.
TEST(WholeFile, PiecesTakeTheNameOnCommit) {
  const TempDir dir;
  const std::string path = dir.write("table.csv", "old\n");
  std::atomic<const char*> slot{nullptr};
  WholeFile file(path, {.temp_slot = &slot});
  EXPECT_FALSE(file.write("a,"));
  EXPECT_FALSE(file.write("b\n"));
  EXPECT_EQ(slurp(path), "old\n");
  EXPECT_FALSE(file.commit());
  EXPECT_EQ(slurp(path), "a,b\n");
  EXPECT_EQ(slot.load(), nullptr);
  EXPECT_EQ(entries(dir.path()), 1u);
}

// As a batch writes its outputs (names from data, no flush, links not
// followed): whatever the name holds, a new file or a replaced one (its
// permissions kept, a link itself replaced) or a refusal that leaves it as
// it was, and nothing else left in the folder.
TEST(WholeFile, BatchOutputsWhateverTheNameHolds) {
  const WholeFileOptions batch{.sync = false, .follow_links = false};
  const TempDir dir;
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directory(elsewhere);
  const std::string kept = (elsewhere / "kept.txt").string();
  std::ofstream(kept) << "kept\n";
  struct Case {
    const char* name;
    void (*make)(const fs::path& at, const std::string& kept);
    std::optional<FileFault::Kind> refused;
    std::optional<fs::perms> perms;  // none: a new file's, as the umask leaves them
  };
  const Case cases[] = {
      {"fresh", [](const fs::path&, const std::string&) {}, {}, {}},
      {"old",
       [](const fs::path& at, const std::string&) {
         std::ofstream(at) << "an older text that is longer\n";
         fs::permissions(at, fs::perms::owner_read);
       },
       {},
       fs::perms::owner_read},
      {"link",
       [](const fs::path& at, const std::string& to) { fs::create_symlink(to, at); },
       {},
       {}},
      {"dangling",
       [](const fs::path& at, const std::string&) { fs::create_symlink("no", at); },
       {},
       {}},
      {"folder",
       [](const fs::path& at, const std::string&) { fs::create_directory(at); },
       FileFault::Kind::folder,
       {}},
      {"fifo",
       [](const fs::path& at, const std::string&) { ::mkfifo(at.c_str(), 0600); },
       FileFault::Kind::special,
       {}},
  };
  const auto new_perms = fs::status(kept).permissions();
  const fs::path out = dir.path() / "out";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out);
    fs::create_directory(out);
    const fs::path at = out / (std::string(c.name) + ".txt");
    c.make(at, kept);
    const auto status = fs::symlink_status(at);
    const auto fault = write_whole_file(at.string(), "new\n", batch);
    if (c.refused) {
      ASSERT_TRUE(fault);
      EXPECT_EQ(fault->kind, *c.refused);
      EXPECT_EQ(fs::symlink_status(at).type(), status.type());
    } else {
      ASSERT_FALSE(fault) << fault->reason();
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
      EXPECT_EQ(slurp(at), "new\n");
      EXPECT_EQ(fs::status(at).permissions(), c.perms.value_or(new_perms));
    }
    EXPECT_EQ(entries(out), 1u);
  }
  EXPECT_EQ(slurp(kept), "kept\n");
}

}  // namespace
}  // namespace tessivar
