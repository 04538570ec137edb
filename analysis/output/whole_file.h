// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace tessivar {

// What a name that stands for something other than a regular file gets.
enum class SpecialFile {
  refuse,    // a device, FIFO or folder is refused, never replaced
  write_in,  // written in place, after what it holds (/dev/stdout, a FIFO): a
             // rename would replace its name, not write to it
};

struct WholeFileOptions {
  SpecialFile special = SpecialFile::refuse;
  // Holds the temporary file's name while it has one, so that a signal
  // handler can remove it (unlink is safe there); null otherwise.
  std::atomic<const char*>* temp_slot = nullptr;
  // Flushed to the disk before it takes the name, so that a crash leaves the
  // old file or the whole new one. Off where thousands of files are written
  // at once and the flush would cost more than the writing.
  bool sync = true;
  // A symbolic link at the name written through to the file it names, the
  // link kept; false replaces the link itself, for names made from data in
  // a folder whose links the user did not choose.
  bool follow_links = true;
};

// Why a file could not be written. The old file, if any, is untouched and no
// temporary file is left.
struct FileFault {
  enum class Kind { system, folder, special };
  Kind kind = Kind::system;
  int error = 0;          // the errno value; EISDIR for a folder refused
  std::string temporary;  // the temporary file that could not be made, else empty
  // "not a regular file" for a device or FIFO refused, else the system's text.
  std::string reason() const;
};

// A file written all or nothing, in pieces. Its bytes go to a file beside the
// target with no name (or a hidden temporary name where the file system has
// no unnamed files), which is flushed to the disk (unless asked not to) and
// takes the target's name only on commit(): a reader sees the old file or the whole new one, and a
// process killed before that leaves the old file as it was. The replaced
// file's permissions stay; a symbolic link is followed to the file it names,
// and the link stays (unless follow_links is off). Nothing is written after
// the first fault.
class WholeFile {
 public:
  explicit WholeFile(std::string path, WholeFileOptions options = {});
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile();  // without commit(), the new bytes are dropped

  const std::optional<FileFault>& fault() const { return fault_; }
  const std::optional<FileFault>& write(std::string_view bytes);
  // Gives the file its name; the fault when it could not.
  std::optional<FileFault> commit();

 private:
  // Links the unnamed file in under the target's name and closes it: 0, or
  // the errno (EEXIST: the name is taken).
  int link_in();
  // Puts the file, under its temporary name, in the old one's place.
  std::optional<FileFault> exchange_in();
  const std::optional<FileFault>& fail(int error);
  void name_temporary(std::string name);
  void discard();

  std::string target_;  // the file replaced, links followed
  std::string temp_;    // the temporary name, while the file has one
  std::atomic<const char*>* slot_;
  int fd_ = -1;
  bool in_place_ = false;  // a device or FIFO, written as it comes
  bool unnamed_ = false;   // fd_ has no name yet
  bool replacing_ = false;
  bool deferred_ = false;  // what the name holds is asked at commit()
  bool sync_;
  unsigned mode_ = 0;  // the replaced file's permissions
  std::optional<FileFault> fault_;
};

// bytes written to path at once, as WholeFile writes them.
std::optional<FileFault> write_whole_file(const std::string& path, std::string_view bytes,
                                          WholeFileOptions options = {});

}  // namespace tessivar
