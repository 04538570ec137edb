// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/exchange_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <numeric>
#include <utility>

#include "analysis/cpu_features.h"

namespace tessivar {
namespace {

// The exchange sort itself on entries index[0..m) with keys key[index[t]],
// rewriting index in place. Entry i is carried in registers while j runs;
// swapping with the carried copy is the same exchange as with slot i.
[[gnu::noinline]] void exchange_sort(std::span<const double> key, std::span<std::uint32_t> index,
                                     std::vector<double>& k) {
  const std::size_t m = index.size();
  k.resize(m);
  for (std::size_t t = 0; t < m; ++t) k[t] = key[index[t]];
  double* const kp = k.data();
  std::uint32_t* const ip = index.data();
  for (std::size_t i = 0; i + 1 < m; ++i) {
    double carried_key = kp[i];
    std::uint32_t carried_from = ip[i];
    for (std::size_t j = i + 1; j < m; ++j) {
      const double kj = kp[j];
      const std::uint32_t fj = ip[j];
      const bool exchange = carried_key > kj;
      kp[j] = exchange ? carried_key : kj;
      ip[j] = exchange ? carried_from : fj;
      carried_key = exchange ? kj : carried_key;
      carried_from = exchange ? fj : carried_from;
    }
    kp[i] = carried_key;
    ip[i] = carried_from;
  }
}

// Windows of up to this many entries are ordered by counting, for each key,
// the keys below it: n squared comparisons, two at a time and without a
// branch to mispredict, and a tie shows at once as a second equal key.
constexpr std::size_t counted_limit = 64;
// Tied windows of up to this many entries take the exchanges one by one.
constexpr std::size_t exchanged_limit = 32;

// Writes each entry's index at its place in the sorted order and returns true
// when every key is distinct; returns false at a tie or a NaN (which equals
// nothing, not even itself), with order then partly written. Compares width
// keys at a time.
// Lanes of keys and of counts, width at a time.
template <std::size_t width>
struct Vectors;
template <>
struct Vectors<2> {
  using Lanes = double __attribute__((vector_size(16)));
  using Counts = std::int64_t __attribute__((vector_size(16)));
};
template <>
struct Vectors<4> {
  using Lanes = double __attribute__((vector_size(32)));
  using Counts = std::int64_t __attribute__((vector_size(32)));
};

template <std::size_t width>
[[gnu::always_inline]] inline bool counted_order_by(std::span<const double> key,
                                                    std::span<std::uint32_t> order) {
  using Lanes = typename Vectors<width>::Lanes;
  using Counts = typename Vectors<width>::Counts;
  const std::size_t n = key.size();
  const std::size_t groups = (n + width - 1) / width;
  // Padded with NaN, which is neither below nor equal to any key.
  std::array<Lanes, counted_limit / width> lanes;
  for (std::size_t g = 0; g < groups; ++g) {
    for (std::size_t t = 0; t < width; ++t) {
      const std::size_t j = g * width + t;
      lanes[g][t] = j < n ? key[j] : std::numeric_limits<double>::quiet_NaN();
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Lanes ki = Lanes{} + key[i];
    Counts below{};
    Counts equal{};
    for (std::size_t g = 0; g < groups; ++g) {
      below -= lanes[g] < ki;  // a true lane is all ones, -1
      equal -= lanes[g] == ki;
    }
    std::int64_t below_sum = 0;
    std::int64_t equal_sum = 0;
    for (std::size_t t = 0; t < width; ++t) below_sum += below[t], equal_sum += equal[t];
    if (equal_sum != 1) return false;
    order[static_cast<std::size_t>(below_sum)] = static_cast<std::uint32_t>(i);
  }
  return true;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool counted_order_avx2(std::span<const double> key,
                                                        std::span<std::uint32_t> order) {
  return counted_order_by<4>(key, order);
}
#endif

// Four keys at a time where the processor has AVX2 (as the periodogram
// decides it), else two.
bool counted_order(std::span<const double> key, std::span<std::uint32_t> order) {
#if defined(__x86_64__)
  static const bool avx2 = cpu_has_avx2_fma();
  if (avx2) return counted_order_avx2(key, order);
#endif
  return counted_order_by<2>(key, order);
}

}  // namespace

std::uint32_t ExchangeOrder::Fenwick::kth(std::uint32_t rank) const {
  const std::size_t size = tree_.size() - 1;
  std::size_t at = 0;
  std::size_t step = 1;
  while (2 * step <= size) step *= 2;
  for (; step > 0; step /= 2) {
    if (at + step <= size && tree_[at + step] <= rank) {
      at += step;
      rank -= tree_[at];
    }
  }
  return static_cast<std::uint32_t>(at);
}

std::span<const std::uint32_t> ExchangeOrder::of(std::span<const double> key,
                                                 std::size_t exact_limit) {
  const std::size_t n = key.size();
  std::vector<std::uint32_t>& order = order_;
  order.resize(n);
  std::iota(order.begin(), order.end(), 0U);

  // Already in order (as windows of a file sorted by phase are): no pair is
  // ever out of order, so the sort would exchange nothing.
  bool ordered = true;
  for (std::size_t j = 1; j < n && ordered; ++j) ordered = !(key[j - 1] > key[j]);
  if (ordered) return order;
  if (n <= counted_limit) {
    if (counted_order(key, order)) return order;
    std::iota(order.begin(), order.end(), 0U);
    // So few that the exchanges themselves cost less than working their order out.
    if (n <= exchanged_limit && n <= exact_limit) {
      exchange_sort(key, order, exchanged_);
      return order;
    }
  }
  // A NaN is neither above nor below anything, so no ordering by key has the
  // exchanges' result; no window holds one, but the order stays defined.
  if (std::any_of(key.begin(), key.end(), [](double k) { return k != k; })) {
    if (n <= exact_limit) exchange_sort(key, order, exchanged_);
    return order;
  }

  // By key, equal keys in their current order.
  std::vector<std::pair<double, std::uint32_t>>& sorted = sorted_;
  sorted.resize(n);
  for (std::size_t j = 0; j < n; ++j) sorted[j] = {key[j], static_cast<std::uint32_t>(j)};
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
  });
  bool tied = false;
  for (std::size_t t = 1; t < n && !tied; ++t) tied = !(sorted[t - 1].first < sorted[t].first);
  for (std::size_t t = 0; t < n; ++t) order[t] = sorted[t].second;
  if (!tied || n > exact_limit) return order;  // past the limit, ties in their current order
  tied_order(sorted, order);
  return order;
}

std::span<const std::uint32_t> ExchangeOrder::of_ascending(std::span<const double> key,
                                                           std::span<const std::uint32_t> place,
                                                           std::size_t exact_limit) {
  const std::size_t n = key.size();
  order_.assign(place.begin(), place.end());
  sorted_.resize(n);
  bool tied = false;
  for (std::size_t t = 0; t < n; ++t) {
    sorted_[t] = {key[t], place[t]};
    tied = tied || (t > 0 && !(key[t - 1] < key[t]));
  }
  if (tied && n <= exact_limit) tied_order(sorted_, order_);
  return order_;
}

// Where the exchange sort leaves tied entries. Its pass from slot i carries
// the smallest key so far along and drops it at each strictly smaller key it
// meets: the keys strictly below all before them, each moving one such place
// on, the last to slot i. An entry moves only to the place of a smaller one,
// so the entries of keys at most v move among themselves as the sort of them
// alone would move them. Among those, an entry of v itself is below nothing
// before it unless it stands first, and then moves to the first smaller key
// after it. So with the entries of v in blocks, block b after the b-th
// smaller key: the leading run of v entries starts as block 0, and each of
// the passes that take out the smaller keys one by one moves its first entry
// to its end (once the run holds any) and then appends the next block. The
// run after the last pass is their order. That is worked backwards here: the
// last block's entries take the run's last places before the rotations that
// followed it, and so on down, each block choosing among the places still
// free, counted by a Fenwick tree.
void ExchangeOrder::tied_order(std::span<const std::pair<double, std::uint32_t>> sorted,
                               std::span<std::uint32_t> order) {
  const std::size_t n = sorted.size();
  // The tied keys lie from the first entry of the smallest to the last of the
  // largest; the entries below them count as smaller for all, those above for none.
  std::size_t lowest = 0;
  while (lowest + 1 < n && sorted[lowest].first < sorted[lowest + 1].first) ++lowest;
  std::size_t highest = n;
  while (highest >= 2 && sorted[highest - 2].first < sorted[highest - 1].first) --highest;
  // The places of the keys below the one at hand, a bit each, and how many
  // stand before each word of them, summed up only where a tied key asks.
  std::vector<std::uint64_t>& placed = placed_;
  std::vector<std::uint32_t>& before_word = before_word_;
  placed.assign(n / 64 + 1, 0);
  before_word.resize(placed.size());
  const auto place = [&placed](std::uint32_t at) {
    placed[at / 64] |= std::uint64_t{1} << (at % 64);
  };
  for (std::size_t t = 0; t < lowest; ++t) place(sorted[t].second);

  Fenwick& free = free_places_;
  std::vector<std::uint32_t>& smaller_before = smaller_before_;
  std::vector<std::uint32_t>& chosen = chosen_;
  for (std::size_t first = lowest; first < highest;) {
    std::size_t end = first + 1;
    while (end < n && !(sorted[first].first < sorted[end].first)) ++end;
    const std::size_t count = end - first;
    if (count > 1) {
      // For each entry of the key, how many smaller keys stand before it: its block.
      std::uint32_t sum = 0;
      for (std::size_t w = 0; w < placed.size(); ++w)
        before_word[w] = sum, sum += static_cast<std::uint32_t>(std::popcount(placed[w]));
      smaller_before.resize(count);
      for (std::size_t q = 0; q < count; ++q) {
        const std::uint32_t at = sorted[first + q].second;
        const std::uint64_t below = placed[at / 64] & ((std::uint64_t{1} << (at % 64)) - 1);
        smaller_before[q] = before_word[at / 64] + static_cast<std::uint32_t>(std::popcount(below));
      }
      if (smaller_before[0] == smaller_before[count - 1]) {
        // One block: the passes after it only rotate it.
        const std::size_t turn = (first - smaller_before[0]) % count;
        for (std::size_t q = 0; q < count; ++q)
          order[first + q] = sorted[first + (q + turn) % count].second;
        for (std::size_t t = first; t < end; ++t) place(sorted[t].second);
        first = end;
        continue;
      }
      // Places first .. end - 1 of the order, by their rank among the free ones.
      free.fill(count);
      std::size_t length = count;  // of the run
      std::size_t head = 0;        // the rank the run starts from
      std::size_t next = first;    // the smaller keys the passes after this block take out
      for (std::size_t block_end = count; block_end > 0;) {
        const std::uint32_t b = smaller_before[block_end - 1];
        std::size_t block_first = block_end - 1;
        while (block_first > 0 && smaller_before[block_first - 1] == b) --block_first;
        const std::size_t size = block_end - block_first;
        head = (head + length - (next - b) % length) % length;  // the rotations undone
        next = b;
        chosen.resize(size);
        for (std::size_t q = 0; q < size; ++q) {
          const std::size_t rank = (head + length - size + q) % length;
          chosen[q] = free.kth(static_cast<std::uint32_t>(rank));
        }
        for (std::size_t q = 0; q < size; ++q) {
          order[first + chosen[q]] = sorted[first + block_first + q].second;
          free.remove(chosen[q]);
        }
        head = head >= size ? head - size : 0;
        length -= size;
        block_end = block_first;
      }
    }
    for (std::size_t t = first; t < end; ++t) place(sorted[t].second);
    first = end;
  }
}

}  // namespace tessivar
