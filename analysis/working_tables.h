// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstddef>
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

// A table of cells indexed from 0. Every access is checked: an index below 0
// or at or above the slot count is an index error and touches nothing.
class Table {
 public:
  Table(const char* name, long slot_count)
      : cells_(static_cast<std::size_t>(slot_count)), name_(name) {}

  Cell& operator[](long index) { return cells_[checked(index)]; }
  const Cell& operator[](long index) const { return cells_[checked(index)]; }

  // Indexing by a cell follows the slot index rule: round half to even, then check.
  Cell& operator[](const Cell& index) { return (*this)[rounded(index)]; }
  const Cell& operator[](const Cell& index) const { return (*this)[rounded(index)]; }

  // Slots 0..last as a span, for inner loops: `last` is checked once, here,
  // as any access to it would be, so the loop may index the span directly.
  std::span<Cell> through(long last) { return {cells_.data(), checked(last) + 1}; }
  std::span<const Cell> through(long last) const { return {cells_.data(), checked(last) + 1}; }

  void clear() { std::fill(cells_.begin(), cells_.end(), Cell{}); }

  long slot_count() const { return static_cast<long>(cells_.size()); }
  const char* name() const { return name_; }

 private:
  std::size_t checked(long index) const {
    if (index < 0 || index >= slot_count())
      throw_index_error(name_, static_cast<double>(index), slot_count());
    return static_cast<std::size_t>(index);
  }
  long rounded(const Cell& index) const {
    const std::optional<long> slot = round_to_slot(index.value());
    if (!slot) throw_index_error(name_, index.value(), slot_count());
    return *slot;
  }
  [[noreturn]] static void throw_index_error(const char* table, double index, long slot_count);

  std::vector<Cell> cells_;
  const char* name_;
};

}  // namespace tessivar
