// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "analysis/observation_source.h"
#include "analysis/run_error.h"

namespace tessivar {

// Which files a reader opens. Anything a program can read is any: a pipe, a
// FIFO, a device, as the command line reads them. A window must never wait on
// a file, so it takes regular_only: regular files once links are followed,
// opened without blocking; anything else is a file error naming its kind.
enum class FileKinds { any, regular_only };

struct DataFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using DataFileHandle = std::unique_ptr<std::FILE, DataFileCloser>;  // closed however it ends

// The file name opened for reading, as kinds allows; else a file RunError:
// no name given, a folder, a kind of file refused, or the system's reason.
DataFileHandle open_data_file(const std::string& name, FileKinds kinds);

// The file RunError of a failed read from the data file name, errno saying
// why (EIO when it does not).
RunError read_error(const std::string& name);

// Sequential reader of a data file: a stream of number fields, taken two at a
// time (phase, magnitude). Fields are separated by runs of spaces, tabs, CR and
// LF that hold at most one comma; a UTF-8 byte-order mark at the very start is
// skipped. Lines end at CR, at LF or at CR LF. It streams through a fixed
// buffer and never holds more than one field, so any file, however large or
// hostile, costs bounded memory and fails at the first fault. Every fault is a
// RunError naming the file and, for a fault in its contents, the line.
class DataFileReader : public ObservationSource {
 public:
  // Opens file_name exactly as given. Empty, missing, a directory or unreadable
  // is a file error with the reason.
  explicit DataFileReader(const std::string& file_name, FileKinds kinds = FileKinds::any);
  DataFileReader(const DataFileReader&) = delete;
  DataFileReader& operator=(const DataFileReader&) = delete;

  // True when only separators remain. A comma with no field after it is an error.
  bool at_end() override;

  // Reads the phase of the next pair; call only after at_end() said false.
  double read_phase() override;

  // Reads the magnitude that completes the pair begun by read_phase().
  double read_magnitude() override;

  // The file and the line of the next field; after at_end() said false, the
  // line where the next pair starts.
  std::string next_position() const override;
  long next_line() const override { return line_; }

  void close();

  // Longest field accepted; no number an observer writes comes near it.
  static constexpr std::size_t max_field_length = 256;

 private:
  int peek();  // next byte, or -1 at the end; does not consume
  void skip_separators();
  double read_field();
  double read_field_slowly();  // byte by byte, for faults and fields split by a refill
  [[noreturn]] void fail(ErrorNumber number, const std::string& what, long line) const;
  [[noreturn]] void fail(ErrorNumber number, const std::string& what) const;  // at line_

  std::string name_;
  DataFileHandle file_;
  // Filled by fread before any read. 32 KiB: a larger buffer reads a file of
  // 5000 pairs in fewer calls but touches pages the run then has no use for.
  std::array<unsigned char, 32768> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool eof_ = false;

  long line_ = 1;               // line of the next unread byte
  bool after_cr_ = false;       // the last byte consumed was a CR: an LF now ends no line
  long phase_line_ = 1;         // line where the current pair's phase stood
  bool comma_pending_ = false;  // a comma was seen since the last field
  long comma_line_ = 1;
  bool any_field_ = false;
  std::string field_;
};

}  // namespace tessivar
