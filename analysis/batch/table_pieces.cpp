// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/batch/table_pieces.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "analysis/run_error.h"

namespace tessivar {
namespace {

// Below this a piece is not worth a thread; a table needs two to be cut.
constexpr std::size_t min_piece = std::size_t{1} << 20;
// How far the header, or the line end after a cut, is looked for.
constexpr std::size_t probe = std::size_t{64} << 10;
constexpr std::size_t copy_chunk = std::size_t{1} << 20;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Up to size bytes at offset; fewer only at the file's end.
std::size_t read_at(int fd, char* buffer, std::size_t size, off_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, buffer + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A carriage return alone ends a line for the reader, which a cut at line
// feeds would miscount. Looked for in text's first checked bytes; what
// follows them shows what follows the last.
bool lone_return(std::string_view text, std::size_t checked) {
  for (std::size_t at = text.find('\r'); at < checked; at = text.find('\r', at + 1)) {
    if (at + 1 >= text.size() || text[at + 1] != '\n') return true;
  }
  return false;
}

bool same_table(const SeriesProvenance& a, const SeriesProvenance& b) {
  const auto fields = [](const SeriesProvenance& p) {
    return std::tie(p.time_column, p.mag_column, p.mag_err_column, p.band_column, p.band,
                    p.time_system, p.from_flux, p.zero_point);
  };
  return fields(a) == fields(b);
}

struct Piece {
  TableGroups groups;
  long lines = 0;  // the line ends of its part of the table
  bool read = false;
};

// Piece [from, to) of the table as a file of its own, the header first, read.
void read_piece(int table, const std::string& prefix, off_t from, off_t to,
                const TimeSeriesOptions& options, const std::string& shown, Piece& piece) {
  const Descriptor memory(::memfd_create("tessivar-piece", MFD_CLOEXEC));
  if (memory.get() < 0 || !write_all(memory.get(), prefix)) return;
  std::string buffer(copy_chunk + 1, '\0');
  for (off_t at = from; at < to;) {
    const std::size_t want = std::min<std::size_t>(copy_chunk, static_cast<std::size_t>(to - at));
    // A byte more where the piece goes on: what follows a carriage return.
    const std::size_t more = at + static_cast<off_t>(want) < to ? 1 : 0;
    if (read_at(table, buffer.data(), want + more, at) != want + more) return;  // it changed
    const std::string_view text(buffer.data(), want);
    // A quoted field may hold a line end, so a cut could fall inside it.
    if (text.find('"') != std::string_view::npos || lone_return({buffer.data(), want + more}, want))
      return;
    piece.lines += static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    if (!write_all(memory.get(), text)) return;
    at += static_cast<off_t>(want);
  }
  try {
    piece.groups =
        read_table_groups("/proc/self/fd/" + std::to_string(memory.get()), options, shown);
    piece.read = true;
  } catch (const RunError&) {
    // Its message would name the piece: the caller reads the table whole.
  }
}

}  // namespace

TableGroups read_table_groups(const std::string& file_name, const TimeSeriesOptions& options,
                              const std::string& shown_name, long line_offset) {
  TimeSeriesReader reader(file_name, options);
  TableGroups groups;
  groups.header = !reader.header().empty();
  const bool banded = reader.columns().band != 0;
  std::unordered_map<std::string, std::size_t> index;
  ObjectRows* last = nullptr;  // a table's rows mostly come object by object
  TimeSeriesRow row;
  while (reader.next(row)) {
    row.line += line_offset;
    if (last == nullptr || row.object != last->object) {
      const auto [at, added] = index.try_emplace(row.object, groups.objects.size());
      if (added) {
        groups.objects.push_back(std::make_shared<ObjectRows>());
        groups.objects.back()->object = row.object;
        groups.objects.back()->banded = banded;
      }
      last = groups.objects[at->second].get();
    }
    last->rows.push_back(row);
  }
  reader.describe(groups.table);
  groups.table.source = shown_name;
  groups.skipped_count = reader.skipped_count();
  groups.first_skipped_line =
      groups.skipped_count > 0 ? reader.first_skipped_line() + line_offset : 0;
  groups.flagged = reader.flagged();
  if (groups.flagged.count > 0) groups.flagged.first_line += line_offset;
  return groups;
}

std::optional<TableGroups> read_table_groups_in_pieces(const std::string& file_name,
                                                       const TimeSeriesOptions& options,
                                                       unsigned threads) {
  // Exclusions name the table's own lines, and a piece holds only some.
  if (threads < 2 || options.exclude || options.exclude_file) return std::nullopt;
  const Descriptor table(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (table.get() < 0 || ::fstat(table.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size < 2 * min_piece) return std::nullopt;

  // The header: the first line that is neither blank nor a comment, and
  // what comes before it, which every piece starts with.
  std::string head(probe, '\0');
  head.resize(read_at(table.get(), head.data(), probe, 0));
  std::size_t header_end = 0;
  for (std::size_t at = 0;;) {
    const std::size_t end = head.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    const std::string_view line(head.data() + at, end - at);
    const std::size_t first = line.find_first_not_of(" \t");
    at = end + 1;
    if (first != std::string_view::npos && line[first] != '\r' && line[first] != '#') {
      header_end = at;
      break;
    }
  }
  const std::string prefix = head.substr(0, header_end);
  if (lone_return(prefix, prefix.size())) return std::nullopt;

  // Cuts just after a line feed, about evenly spaced.
  const std::size_t body = size - header_end;
  const std::size_t count = std::min<std::size_t>(threads, body / min_piece);
  if (count < 2) return std::nullopt;
  std::vector<off_t> cuts{static_cast<off_t>(header_end)};
  for (std::size_t k = 1; k < count; ++k) {
    const auto target = static_cast<off_t>(header_end + k * (body / count));
    std::string near(probe, '\0');
    near.resize(read_at(table.get(), near.data(), probe, target));
    const std::size_t end = near.find('\n');
    if (end == std::string::npos) return std::nullopt;
    const off_t cut = target + static_cast<off_t>(end) + 1;
    if (cut > cuts.back() && cut < static_cast<off_t>(size)) cuts.push_back(cut);
  }
  cuts.push_back(static_cast<off_t>(size));

  std::vector<Piece> pieces(cuts.size() - 1);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k; (k = next++) < pieces.size();)
      read_piece(table.get(), prefix, cuts[k], cuts[k + 1], options, file_name, pieces[k]);
  };
  {
    std::vector<std::thread> pool;
    try {
      for (std::size_t t = 1; t < pieces.size(); ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads than asked: those there are, and this one, do it all.
    }
    work();
    for (std::thread& thread : pool) thread.join();
  }

  for (const Piece& piece : pieces) {
    if (!piece.read || !piece.groups.header ||
        !same_table(piece.groups.table, pieces[0].groups.table))
      return std::nullopt;
  }
  // Joined in the table's order: objects as the table first holds them, each
  // object's rows piece after piece; lines counted from the table's start.
  TableGroups joined;
  joined.header = true;
  joined.table = pieces[0].groups.table;
  std::unordered_map<std::string, ObjectRows*> index;
  long offset = 0;
  for (Piece& piece : pieces) {
    if (piece.groups.skipped_count > 0 && joined.skipped_count == 0)
      joined.first_skipped_line = piece.groups.first_skipped_line + offset;
    joined.skipped_count += piece.groups.skipped_count;
    if (piece.groups.flagged.count > 0 && joined.flagged.count == 0)
      joined.flagged.first_line = piece.groups.flagged.first_line + offset;
    joined.flagged.count += piece.groups.flagged.count;
    joined.flagged.column = piece.groups.flagged.column;
    for (std::shared_ptr<ObjectRows>& object : piece.groups.objects) {
      for (TimeSeriesRow& row : object->rows) row.line += offset;
      const auto [at, added] = index.try_emplace(object->object, object.get());
      if (added) {
        joined.objects.push_back(std::move(object));
      } else {
        std::vector<TimeSeriesRow>& rows = at->second->rows;
        rows.insert(rows.end(), std::make_move_iterator(object->rows.begin()),
                    std::make_move_iterator(object->rows.end()));
      }
    }
    offset += piece.lines;
  }
  return joined;
}

}  // namespace tessivar
