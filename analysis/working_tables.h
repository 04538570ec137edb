// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace tessivar {

// The value of every table slot and scalar: empty, or a double.
// An empty Cell counts as 0 in arithmetic and comparisons, but stays
// distinguishable so that a bin no observation reached prints as nothing.
class Cell {
 public:
  constexpr Cell() = default;
  constexpr Cell(double v) : value_(v), filled_(true) {}  // NOLINT: cells mix freely with doubles

  constexpr bool empty() const { return !filled_; }
  constexpr double value() const { return value_; }     // 0 when empty
  constexpr operator double() const { return value_; }  // NOLINT

 private:
  double value_ = 0.0;
  bool filled_ = false;
};

// Rounds x to the nearest whole number, an exact .5 going to the even
// neighbour (2.5 -> 2, 3.5 -> 4). Returns nothing when x is not finite or
// lies far outside any table, so callers report it as an index error.
std::optional<long> round_to_slot(double x);

// How many slots the working tables have: the one definition every table size,
// capacity check and message derives from.
struct Capacities {
  long raw_slots;     // observations read plus their wrap-around copies
  long window_slots;  // observations in one bin's window
  long last_bin;      // highest result bin; bin b lies at phase b * 0.01
};

// The capacities the program has always had.
inline constexpr Capacities classic_capacities{5000, 1000, 200};

// Without them: as many observations as memory holds, and bins up to phase
// 10 000.00, whose listing alone takes some 20 MB.
inline constexpr Capacities unlimited_capacities{std::numeric_limits<long>::max() / 2,
                                                 std::numeric_limits<long>::max() / 2, 1000000};

// A table of cells indexed from 0. Every access is checked: an index below 0
// or at or above the slot count is an index error and touches nothing.
//
// Storage follows the slots in use: room for every slot is reserved at once,
// so a cell never moves until set_slot_count() widens the table, but a slot
// never written reads as an empty cell without being stored, and the pages of
// a table of thousands of slots are not touched until a run fills them.
class Table {
 public:
  Table(const char* name, long slot_count) : slot_count_(slot_count), name_(name) {
    cells_.reserve(static_cast<std::size_t>(slot_count));
  }

  Cell& operator[](long index) { return stored(checked(index)); }
  const Cell& operator[](long index) const {
    static constexpr Cell never_written;
    const std::size_t slot = checked(index);
    return slot < cells_.size() ? cells_[slot] : never_written;
  }

  // Indexing by a cell follows the slot index rule: round half to even, then check.
  Cell& operator[](const Cell& index) { return (*this)[rounded(index)]; }
  const Cell& operator[](const Cell& index) const { return (*this)[rounded(index)]; }

  // Slots 0..last as a span, for inner loops: `last` is checked once, here,
  // as any access to it would be, so the loop may index the span directly.
  std::span<Cell> through(long last) {
    const std::size_t end = checked(last) + 1;
    store(end);
    return {cells_.data(), end};
  }
  std::span<const Cell> through(long last) const {
    const std::size_t end = checked(last) + 1;
    store(end);
    return {cells_.data(), end};
  }

  void clear() { cells_.clear(); }

  // A run without the classic capacities widens its tables as it needs them;
  // a wider table may move its cells. Slots past a narrower count are dropped.
  void set_slot_count(long slot_count) {
    slot_count_ = slot_count;
    const auto cells = static_cast<std::size_t>(slot_count);
    if (cells_.size() > cells) cells_.resize(cells);
    cells_.reserve(cells);
  }

  long slot_count() const { return slot_count_; }
  const char* name() const { return name_; }

 private:
  std::size_t checked(long index) const {
    if (index < 0 || index >= slot_count_)
      throw_index_error(name_, static_cast<double>(index), slot_count_);
    return static_cast<std::size_t>(index);
  }
  long rounded(const Cell& index) const {
    const std::optional<long> slot = round_to_slot(index.value());
    if (!slot) throw_index_error(name_, index.value(), slot_count_);
    return *slot;
  }
  // Stores slots 0..end-1 (checked), growing by doubling so that a run
  // filling slot after slot moves each cell a bounded number of times.
  void store(std::size_t end) const {
    if (end > cells_.size()) grow(end);
  }
  // Out of line, so that an access to a stored slot is a check and a load.
  [[gnu::noinline]] void grow(std::size_t end) const {
    cells_.resize(
        std::min(std::max(end, 2 * cells_.size()), static_cast<std::size_t>(slot_count_)));
  }
  Cell& stored(std::size_t slot) {
    store(slot + 1);
    return cells_[slot];
  }
  [[noreturn]] static void throw_index_error(const char* table, double index, long slot_count);

  long slot_count_;
  mutable std::vector<Cell> cells_;  // slots 0..size-1; later slots are empty
  const char* name_;
};

}  // namespace tessivar
