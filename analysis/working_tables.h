// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <optional>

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

// A table of Slots cells indexed from 0. Every access is checked: an index
// below 0 or at or above Slots is an index error and touches nothing.
template <std::size_t Slots>
class Table {
 public:
  static constexpr long slot_count = static_cast<long>(Slots);

  explicit Table(const char* name) : name_(name) {}

  Cell& operator[](long index) { return cells_[checked(index)]; }
  const Cell& operator[](long index) const { return cells_[checked(index)]; }

  // Indexing by a cell follows the slot index rule: round half to even, then check.
  Cell& operator[](const Cell& index) { return (*this)[rounded(index)]; }
  const Cell& operator[](const Cell& index) const { return (*this)[rounded(index)]; }

  void clear() { cells_.fill(Cell{}); }

  // Unchecked access for inner loops whose bounds were checked once beforehand.
  Cell* data() { return cells_.data(); }
  const Cell* data() const { return cells_.data(); }
  const char* name() const { return name_; }

 private:
  std::size_t checked(long index) const;
  long rounded(const Cell& index) const;

  std::array<Cell, Slots> cells_{};
  const char* name_;
};

[[noreturn]] void throw_index_error(const char* table, double index, long slot_count);

template <std::size_t Slots>
std::size_t Table<Slots>::checked(long index) const {
  if (index < 0 || index >= slot_count)
    throw_index_error(name_, static_cast<double>(index), slot_count);
  return static_cast<std::size_t>(index);
}

template <std::size_t Slots>
long Table<Slots>::rounded(const Cell& index) const {
  const std::optional<long> slot = round_to_slot(index.value());
  if (!slot) throw_index_error(name_, index.value(), slot_count);
  return *slot;
}

// All state of the analysis. Raw series and window buffer use slots from 1 up;
// slot 0 is never written. The result table is indexed by bin number, bin b
// covering phase b * 0.01. Slots are overwritten, never cleared, except that
// each compute run starts with an empty result table.
struct WorkingTables {
  Table<5001> raw_phase{"raw_phase"};  // observations read, then wrap-around copies
  Table<5001> raw_mag{"raw_mag"};
  Table<1001> win_phase{"win_phase"};  // entries selected for the bin being reduced
  Table<1001> win_mag{"win_mag"};
  Table<1001> win_weight{"win_weight"};
  Cell data_count;                    // filled raw slots: observations plus copies
  Cell win_count;                     // live window entries
  Cell bin_center;                    // phase of the bin being reduced
  Table<201> bin_phase{"bin_phase"};  // bins 0..200, phases 0.00..2.00
  Table<201> bin_mag{"bin_mag"};
  Cell phase_max;  // upper end of the phase range
};

}  // namespace tessivar
