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
// library sort in n log n for a larger one. Only where keys tie does the
// exchange sort's own order of the tied entries matter, and it is then
// followed exchange by exchange (n squared) up to exact_limit entries. Past
// exact_limit, tied keys keep their current order (a stable sort) instead.
//
// One object serves any number of sorts and keeps its buffers between them.
class ExchangeOrder {
 public:
  // The order of key's entries; valid until the next call.
  std::span<const std::uint32_t> of(std::span<const double> key, std::size_t exact_limit);

 private:
  std::vector<std::uint32_t> order_;
  std::vector<std::pair<double, std::uint32_t>> sorted_;
  std::vector<double> exchanged_;
};

}  // namespace tessivar
