// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace tessivar {

// The order the bin reduction's exchange sort leaves entries in, by key: for
// i from first to last and j after it, entries i and j swap when key i is
// strictly greater. The order is the entries' indices (0..n-1) position by
// position.
//
// Where every key is distinct the sorted order is unique, so any sort gives
// it: a branch-free count of the keys below each key for a small window, a
// library sort in n log n for a larger one. Where keys tie, the exchange
// sort's own order of the tied entries matters: up to exact_limit entries it
// is worked out from where each tied entry stands among the smaller keys, in
// n log n, without the n squared exchanges (but for a window of a few dozen,
// where the exchanges cost less). Past exact_limit, tied keys keep their
// current order (a stable sort) instead.
//
// One object serves any number of sorts and keeps its buffers between them.
class ExchangeOrder {
 public:
  // The order of key's entries; valid until the next call.
  std::span<const std::uint32_t> of(std::span<const double> key, std::size_t exact_limit);
  // The same order where the keys' ascending order is known, none of them NaN:
  // entry place[t] has the t-th key, key[t], equal keys in ascending place.
  std::span<const std::uint32_t> of_ascending(std::span<const double> key,
                                              std::span<const std::uint32_t> place,
                                              std::size_t exact_limit);

 private:
  // Counts over places 0..size-1: which place holds a given rank, in log size steps.
  class Fenwick {
   public:
    // Every place counted once.
    void fill(std::size_t size) {
      tree_.resize(size + 1);
      for (std::size_t i = 1; i <= size; ++i) tree_[i] = static_cast<std::uint32_t>(i & (~i + 1));
    }
    void remove(std::size_t place) {  // one counted there
      for (std::size_t i = place + 1; i < tree_.size(); i += i & (~i + 1)) --tree_[i];
    }
    // The place of the counted one of rank rank (from 0).
    std::uint32_t kth(std::uint32_t rank) const;

   private:
    std::vector<std::uint32_t> tree_;  // from 1
  };

  void tied_order(std::span<const std::pair<double, std::uint32_t>> sorted,
                  std::span<std::uint32_t> order);

  std::vector<std::uint32_t> order_;
  std::vector<std::pair<double, std::uint32_t>> sorted_;
  std::vector<double> exchanged_;
  std::vector<std::uint32_t> smaller_before_, chosen_, before_word_;
  std::vector<std::uint64_t> placed_;
  Fenwick free_places_;
};

}  // namespace tessivar
