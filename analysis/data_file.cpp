// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string_view>

#include "analysis/text/name_text.h"
#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_separator(char c) { return c == ',' || is_blank(static_cast<unsigned char>(c)); }

// What a file that is not a regular one is, for the message.
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

DataFileHandle open_data_file(const std::string& name, FileKinds kinds) {
  if (name.empty()) {
    throw RunError(ErrorNumber::file, "no data file given: choose a file first", 0, ENOENT);
  }
  const std::string cannot_open = "cannot open data file " + quoted_name(name) + ": ";
  std::error_code ec;
  if (std::filesystem::is_directory(name, ec)) {
    throw RunError(ErrorNumber::file, cannot_open + "it is a directory, not a file", 0, EISDIR);
  }
  const auto not_regular = [&](mode_t mode) {
    return RunError(ErrorNumber::file,
                    cannot_open + "it is " + kind_of(mode) + ", not a regular file");
  };
  DataFileHandle file;
  if (kinds == FileKinds::any) {
    errno = 0;
    file.reset(std::fopen(name.c_str(), "rb"));
  } else {
    // Looked at before it is opened, as opening a device may act on it; and
    // again once open, without blocking, in case it was swapped in between.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw not_regular(st.st_mode);
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw not_regular(st.st_mode);
      }
      // A regular file never waits; reads go back to the ordinary kind.
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      file.reset(::fdopen(fd, "rb"));
      if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
      }
    }
  }
  if (file == nullptr) {
    const int error = errno != 0 ? errno : ENOENT;
    throw RunError(ErrorNumber::file, cannot_open + system_reason(error), 0, error);
  }
  return file;
}

RunError read_error(const std::string& name) {
  const int error = errno != 0 ? errno : EIO;
  return RunError(ErrorNumber::file,
                  "cannot read data file " + quoted_name(name) + ": " + system_reason(error), 0,
                  error);
}

DataFileReader::DataFileReader(const std::string& file_name, FileKinds kinds)
    : name_(file_name), file_(open_data_file(file_name, kinds)) {
  // A byte-order mark at the very start is not part of the first field.
  if (peek() == 0xEF && len_ - pos_ >= 3 && buffer_[pos_ + 1] == 0xBB &&
      buffer_[pos_ + 2] == 0xBF) {
    pos_ += 3;
  }
}

void DataFileReader::close() { file_.reset(); }

int DataFileReader::peek() {
  if (pos_ < len_) return buffer_[pos_];
  if (eof_ || file_ == nullptr) return -1;
  errno = 0;
  len_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
  pos_ = 0;
  if (len_ == 0) {
    if (std::ferror(file_.get()) != 0) throw read_error(name_);
    eof_ = true;
    return -1;
  }
  return buffer_[pos_];
}

std::string DataFileReader::next_position() const {
  return "data file " + quoted_name(name_) + ", line " + std::to_string(line_);
}

void DataFileReader::fail(ErrorNumber number, const std::string& what, long line) const {
  // The file as well as the line: a batch of many files must say which one.
  throw RunError(number,
                 "data file " + quoted_name(name_) + ", line " + std::to_string(line) + ": " + what,
                 line);
}

void DataFileReader::fail(ErrorNumber number, const std::string& what) const {
  fail(number, what, line_);
}

void DataFileReader::skip_separators() {
  for (;;) {
    // Straight through the buffer; peek() only to refill it.
    for (; pos_ < len_; ++pos_) {
      const unsigned char c = buffer_[pos_];
      if (c == ',') {
        if (comma_pending_) fail(ErrorNumber::field, "two commas in a row");
        if (!any_field_) fail(ErrorNumber::field, "comma with no field before it");
        comma_pending_ = true;
        comma_line_ = line_;
      } else if (!is_blank(c)) {
        return;
      } else if (c == '\r' || (c == '\n' && !after_cr_)) {
        ++line_;  // a line ends at CR, at LF, and once at CR LF
      }
      after_cr_ = c == '\r';
    }
    if (peek() == -1) return;
  }
}

bool DataFileReader::at_end() {
  skip_separators();
  if (peek() != -1) return false;
  if (comma_pending_) fail(ErrorNumber::field, "comma with no field after it", comma_line_);
  return true;
}

double DataFileReader::read_phase() {
  skip_separators();
  phase_line_ = line_;
  return read_field();
}

double DataFileReader::read_magnitude() {
  skip_separators();
  if (peek() == -1) {
    fail(ErrorNumber::pair_cut,
         "the file ends in the middle of a pair: the last phase has no magnitude", phase_line_);
  }
  return read_field();
}

double DataFileReader::read_field() {
  // A well-formed field that ends inside the buffer is read where it lies. A
  // fault, or a field that runs to the buffer's end, takes the slow path from
  // the same place, which gives every message.
  const char* const here = reinterpret_cast<const char*>(buffer_.data()) + pos_;
  const std::size_t left = len_ - pos_;
  double value = 0.0;
  const std::size_t n =
      leading_decimal(std::string_view(here, std::min(left, max_field_length + 1)), value);
  if (n > 0 && n <= max_field_length && n < left && is_separator(here[n]) && std::isfinite(value)) {
    pos_ += n;
    after_cr_ = false;
    comma_pending_ = false;
    any_field_ = true;
    return value;
  }
  return read_field_slowly();
}

double DataFileReader::read_field_slowly() {
  field_.clear();
  after_cr_ = false;
  for (int c = peek(); c != -1 && c != ',' && !is_blank(c); c = peek()) {
    if (field_.size() == max_field_length) {
      if (decimal_prefix_length(field_) != field_.size()) {
        fail(ErrorNumber::field, quoted_field(field_) + " is not a number");
      }
      fail(ErrorNumber::field, "a field is longer than " + std::to_string(max_field_length) +
                                   " characters (" + quoted_field(field_) + ")");
    }
    field_ += static_cast<char>(c);
    ++pos_;
  }
  comma_pending_ = false;
  any_field_ = true;
  if (const auto value = parse_decimal(field_)) return *value;
  if (decimal_prefix_length(field_) == field_.size()) {
    fail(ErrorNumber::field, quoted_field(field_) + " is too large for a number");
  }
  fail(ErrorNumber::field, quoted_field(field_) + " is not a number");
}

}  // namespace tessivar
