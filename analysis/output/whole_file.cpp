// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/output/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tessivar {
namespace {

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a name finally stands for, through any chain of symbolic links,
// so that the link stays and what it names is replaced. A dangling link
// names the file to create. Without follow, a link is itself what is replaced.
std::string link_target(std::string path, std::optional<FileFault>& fault, bool follow) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) fault = FileFault{FileFault::Kind::system, errno, {}};
      return path;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (S_ISDIR(st.st_mode))
        fault = FileFault{FileFault::Kind::folder, EISDIR, {}};
      else if (!S_ISREG(st.st_mode))
        fault = FileFault{FileFault::Kind::special, 0, {}};
      return path;
    }
    if (!follow) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n < 0) {
      fault = FileFault{FileFault::Kind::system, errno, {}};
      return path;
    }
    link.resize(static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : folder_of(path) + "/" + link;
  }
  fault = FileFault{FileFault::Kind::system, ELOOP, {}};
  return path;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the name, or a link on the way to what it names, is an open
// descriptor's (/dev/stdout, /dev/fd/3, /proc/self/fd/1): one of a folder
// that is a process's fd folder, whatever links lead there. A regular file
// elsewhere under /dev or /proc (/dev/shm) is an ordinary file.
bool descriptor_name(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    if (char* real = ::realpath(folder_of(path).c_str(), nullptr)) {
      const std::string folder = real;
      std::free(real);
      if (folder.starts_with("/proc/") && folder.ends_with("/fd")) return true;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
    if (n <= 0) return false;
    link.resize(static_cast<std::size_t>(n));
    path = link.front() == '/' ? link : folder_of(path) + "/" + link;
  }
  return false;
}

// A hidden name beside the target, short enough for any file system's limit
// whenever the target's own name is.
std::string temporary_name(const std::string& target) {
  static std::atomic<unsigned long> counter{0};
  return folder_of(target) + "/." + target.substr(target.rfind('/') + 1).substr(0, 200) + ".tmp-" +
         std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

std::string FileFault::reason() const {
  return kind == Kind::special ? std::string("not a regular file") : std::strerror(error);
}

WholeFile::WholeFile(std::string path, WholeFileOptions options)
    : slot_(options.temp_slot), sync_(options.sync) {
  if (path.empty()) {
    fail(ENOENT);
    return;
  }
  struct stat info {};
  if (options.special == SpecialFile::write_in && ::stat(path.c_str(), &info) == 0 &&
      (!S_ISREG(info.st_mode) || descriptor_name(path))) {
    // An open descriptor's name (/dev/stdout, /dev/fd/3) is in place too,
    // even where it stands for a regular file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) fail(errno);
    in_place_ = true;
    return;
  }
  if (!options.follow_links && options.special == SpecialFile::refuse && !options.sync) {
    // What the name holds is asked only when it is taken: a batch's new
    // outputs then cost one change of the folder each, and no lookups of a
    // missing name that wait on the folder's lock beside the other writers.
    target_ = std::move(path);
    deferred_ = true;
  } else {
    target_ = link_target(std::move(path), fault_, options.follow_links);
    if (fault_) return;
    if (::stat(target_.c_str(), &info) == 0) {
      replacing_ = true;
      mode_ = info.st_mode & 07777;
    }
  }

  // Unnamed first: nothing to leave behind, whatever ends the process. It
  // takes a name through /proc, so without /proc it is of no use.
  fd_ = ::open(folder_of(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    struct stat self {};
    if (::lstat(fd_path(fd_).c_str(), &self) == 0) {
      unnamed_ = true;
      return;
    }
    ::close(fd_);
    fd_ = -1;
  }
  for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
    name_temporary(temporary_name(target_));
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    const int error = errno;
    fault_ = FileFault{FileFault::Kind::system, error, temp_};
    name_temporary({});
  }
}

WholeFile::~WholeFile() { discard(); }

const std::optional<FileFault>& WholeFile::write(std::string_view bytes) {
  if (!fault_) {
    if (const int error = write_all(fd_, bytes); error != 0) fail(error);
  }
  return fault_;
}

std::optional<FileFault> WholeFile::commit() {
  if (fault_) return fault_;
  if (in_place_) {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return fail(errno);
    return std::nullopt;
  }
  if (deferred_) {
    if (unnamed_) {
      // Most often the name is free: linked in at once.
      const int error = link_in();
      if (error == 0) return std::nullopt;
      if (error != EEXIST) return fail(error);
    }
    // The name is taken (or will be by a rename): a folder, a FIFO or a device
    // there is refused, a file or a link replaced.
    std::optional<FileFault> refused;
    link_target(target_, refused, false);
    if (refused) {
      fault_ = refused;
      discard();
      return fault_;
    }
    struct stat info {};
    if (::stat(target_.c_str(), &info) == 0) {
      replacing_ = true;
      mode_ = info.st_mode & 07777;
    }
  }
  // The replaced file's permissions stay; the disk has it all before the name moves.
  if (replacing_ && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) return fail(errno);
  if (sync_ && ::fsync(fd_) != 0 && errno != EINVAL) return fail(errno);

  if (unnamed_ && !replacing_) {
    // A new file: linked in under its own name, one directory entry made.
    const int error = link_in();
    if (error == 0) return std::nullopt;
    if (error != EEXIST) return fail(error);
  }
  if (unnamed_) {
    // A file to replace: named beside it first, then renamed over it.
    int error = EEXIST;
    for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
      name_temporary(temporary_name(target_));
      error =
          ::linkat(AT_FDCWD, fd_path(fd_).c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) == 0
              ? 0
              : errno;
    }
    if (error != 0) {
      name_temporary({});
      return fail(error);
    }
    unnamed_ = false;
  }
  int error = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  if (error != 0) return fail(error);
  if (deferred_) {
    if (const auto fault = exchange_in()) {
      fault_ = fault;
      discard();
      return fault_;
    }
  } else if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    return fail(errno);
  }
  name_temporary({});
  return std::nullopt;
}

// Not a rename over the old file: ext4 then writes the new file's data out at
// once (its guard for files replaced without a flush), which took most of
// each replaced output's time, under the folder's lock.
std::optional<FileFault> WholeFile::exchange_in() {
  if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
    // A file system without exchanges, or no old file after all.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOENT)
      return FileFault{FileFault::Kind::system, errno, {}};
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
      return FileFault{FileFault::Kind::system, errno, {}};
    return std::nullopt;
  }
  // The old file now has the temporary name. Had the name become a folder,
  // a FIFO or a device since it was looked at, that goes back in its place
  // and the output fails, as a rename would have refused it.
  struct stat old {};
  if (::lstat(temp_.c_str(), &old) == 0 && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode)) {
    ::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE);
    return S_ISDIR(old.st_mode) ? FileFault{FileFault::Kind::folder, EISDIR, {}}
                                : FileFault{FileFault::Kind::special, 0, {}};
  }
  ::unlink(temp_.c_str());
  return std::nullopt;
}

int WholeFile::link_in() {
  if (::linkat(AT_FDCWD, fd_path(fd_).c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) != 0)
    return errno;
  unnamed_ = false;
  const int closed = ::close(fd_);
  fd_ = -1;
  if (closed == 0) return 0;
  const int error = errno;
  ::unlink(target_.c_str());
  return error;
}

const std::optional<FileFault>& WholeFile::fail(int error) {
  fault_ = FileFault{FileFault::Kind::system, error, {}};
  discard();
  return fault_;
}

// The slot is cleared before the name changes and set once it has, so that a
// handler never reads a name being rewritten.
void WholeFile::name_temporary(std::string name) {
  if (slot_ != nullptr) slot_->store(nullptr);
  temp_ = std::move(name);
  if (slot_ != nullptr && !temp_.empty()) slot_->store(temp_.c_str());
}

void WholeFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  name_temporary({});
}

std::optional<FileFault> write_whole_file(const std::string& path, std::string_view bytes,
                                          WholeFileOptions options) {
  WholeFile file(path, options);
  file.write(bytes);
  return file.commit();
}

}  // namespace tessivar
