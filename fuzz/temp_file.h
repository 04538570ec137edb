// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tessivar::fuzzing {

// One in-memory file for the whole process, rewritten for every input and
// opened by name like any data file; no disk is touched.
class ScratchFile {
 public:
  ScratchFile() : fd_(memfd_create("tessivar-fuzz", 0)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~ScratchFile() { close(fd_); }

  const std::string& write(const unsigned char* data, std::size_t size) const {
    if (ftruncate(fd_, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    return path_;
  }

 private:
  int fd_;
  std::string path_;
};

inline const ScratchFile& scratch() {
  static const ScratchFile file;
  return file;
}

}  // namespace tessivar::fuzzing
