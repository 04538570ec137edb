// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "analysis/bin_members.h"
#include "analysis/exchange_order.h"

namespace tessivar {
namespace {

// Two fast orderings are checked against slow, literal versions of the same rules. BinMembers must
// put the same observations in each bin as a full scan does, both by index and by phase, and
// ExchangeOrder must return the permutation of a hand-written exchange sort, or a stable order
// once the keys outnumber its limit. The bin centers are built by repeated addition, because the
// bounds depend on the last bits of each center. The random generators have fixed seeds, so a
// failure repeats.
std::vector<double> sweep_centers(long bins) {
  std::vector<double> center;
  double ph = 0.0;
  for (long k = 0; k < bins; ++k) {
    // The first center is exactly 0. Later ones carry the rounding of every addition before them,
    // where k * 0.01 could give another double and so move a bound.
    if (k > 0) ph += 0.01;
    center.push_back(ph);
  }
  return center;
}

// Every observation against every bin, as the sweep was first written.
std::vector<std::vector<std::uint32_t>> scanned(const std::vector<double>& phase,
                                                const std::vector<double>& center) {
  std::vector<std::vector<std::uint32_t>> bins(center.size());
  for (std::size_t k = 0; k < center.size(); ++k) {
    const double lo = center[k] - 0.005;
    const double hi = center[k] + 0.005;
    for (std::size_t j = 0; j < phase.size(); ++j) {
      // Both bounds are excluded: 0.005 is the upper bound of bin 0 and the lower bound of bin 1,
      // and belongs to neither. NaN fails both comparisons and falls in no bin.
      if (phase[j] > lo && phase[j] < hi) bins[k].push_back(static_cast<std::uint32_t>(j));
    }
  }
  return bins;
}

// Phases on and next to the computed bounds, anywhere, tied, and with
// far_outside also far outside every window, NaN, and one phase many times
// over (more than the sort orders by insertion).
TEST(BinMembers, MatchesAScanOfEveryObservationForEveryBin) {
  std::mt19937_64 random(3);
  for (const bool far_outside : {false, true})
    for (const long bins : {0L, 1L, 2L, 101L, 201L, 3000L}) {
      SCOPED_TRACE(testing::Message() << bins << " bins, far outside: " << far_outside);
      const std::vector<double> center = sweep_centers(bins);
      const double end = 0.01 * static_cast<double>(bins);
      std::vector<double> phase;
      for (int j = 0; j < 4000; ++j) {
        // With no bins there is no center to pick, and a remainder by zero would be undefined.
        const double bound = bins == 0 ? 0.0 : center[random() % center.size()];
        const double edge = random() % 2 == 0 ? bound - 0.005 : bound + 0.005;
        switch (random() % 5) {
          case 0: phase.push_back(edge); break;
          // The nearest double above or below the bound, where an error of one rounding step would
          // change the membership.
          case 1: phase.push_back(std::nextafter(edge, 1e9 * (random() % 2 == 0 ? 1 : -1))); break;
          case 2:
            phase.push_back(-0.02 + (end + 0.04) * static_cast<double>(random() % 100000) / 1e5);
            break;
          case 3:
            if (far_outside) {
              const double far[] = {1e300, -1e300, std::nan(""), 0.0041};
              // 0.0041 lies in bin 0 and is drawn about 4000 / 5 / 4 = 200 times, which makes the
              // long run of equal phases.
              phase.push_back(far[random() % 4]);
              break;
            }
            [[fallthrough]];
          default: phase.push_back(phase.empty() ? 0.0 : phase[random() % phase.size()]);  // ties
        }
      }
      BinMembers members;
      members.assign(phase, center);
      const auto expected = scanned(phase, center);
      for (std::size_t k = 0; k < center.size(); ++k) {
        const auto got = members.of(k);
        // The scan collects indices in ascending order, so this also requires of() to give them in
        // that order.
        ASSERT_EQ(std::vector<std::uint32_t>(got.begin(), got.end()), expected[k]) << "bin " << k;
        // In phase order, equal phases by index.
        std::vector<std::uint32_t> by_phase = expected[k];
        std::stable_sort(by_phase.begin(), by_phase.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return phase[a] < phase[b]; });
        const auto sorted = members.by_phase(k);
        ASSERT_EQ(std::vector<std::uint32_t>(sorted.begin(), sorted.end()), by_phase)
            << "bin " << k;
      }
    }
}

// The exchange sort as written: swap whole entries when key i > key j.
std::vector<std::uint32_t> literal_exchange_sort(std::vector<double> key) {
  std::vector<std::uint32_t> index(key.size());
  for (std::uint32_t j = 0; j < index.size(); ++j) index[j] = j;
  // Written as i + 1 < size because size() - 1 would wrap around for an empty key.
  for (std::size_t i = 0; i + 1 < key.size(); ++i) {
    for (std::size_t j = i + 1; j < key.size(); ++j) {
      // Ties stay put, yet the sort is not stable: keys 0.5, 0.5, 0.4 swap first with last and
      // give the indices 2, 1, 0, where a stable sort gives 2, 0, 1.
      if (key[i] > key[j]) std::swap(key[i], key[j]), std::swap(index[i], index[j]);
    }
  }
  return index;
}

TEST(ExchangeSortOrder, IsTheExchangeSortsOrderWithinTheLimitAndStablePastIt) {
  std::mt19937_64 random(5);
  ExchangeOrder order;
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = random() % 120;
    // Every third round draws from at most four distinct keys, so ties are common there and rare
    // in the others.
    const std::uint64_t distinct = 1 + random() % (round % 3 == 0 ? 4 : 1000000);
    std::vector<double> key(n);
    for (double& k : key) k = static_cast<double>(random() % distinct) * 0.25 - 1.0;
    if (round % 7 == 0) std::sort(key.begin(), key.end());
    if (round % 11 == 0 && n > 0) {  // zeros of both signs compare equal: ties
      key.assign(n, -0.0);
      key[n / 2] = 0.0;
    }
    SCOPED_TRACE(round);

    // n is at most 119, so a limit of 1000 always asks for the exact exchange order.
    const auto exact = order.of(key, 1000);
    ASSERT_EQ(std::vector(exact.begin(), exact.end()), literal_exchange_sort(key));

    // A limit of n - 1 is one too few for n keys. For n = 0 it is given as 0, since the unsigned
    // subtraction would wrap.
    const auto past = order.of(key, n == 0 ? 0 : n - 1);  // past the limit
    std::vector<std::uint32_t> stable(n);
    for (std::uint32_t j = 0; j < n; ++j) stable[j] = j;
    std::stable_sort(stable.begin(), stable.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
    ASSERT_EQ(std::vector(past.begin(), past.end()), stable);
  }
}

// Ties in every arrangement the folding makes of them, up to the classic
// window: the order of each tied key's entries among the smaller keys is
// what decides where the exchanges leave them.
TEST(ExchangeSortOrder, ReachesTheExchangeSortsOrderOfTiesAtEverySize) {
  struct Case {
    const char* what;
    std::size_t least, most;  // entries
    std::size_t keys;         // distinct keys drawn from; 0: a tenth of the entries
  };
  const Case cases[] = {
      {"a few entries, two keys", 2, 12, 2},
      {"a few entries, four keys", 3, 20, 4},
      {"past the counted windows, three keys", 65, 200, 3},
      {"past the counted windows, keys of ten entries", 65, 200, 0},
      {"near the classic window, two keys", 900, 1000, 2},
      {"near the classic window, keys of ten entries", 900, 1000, 0},
      {"near the classic window, a few hundred keys", 950, 1000, 300},
  };
  std::mt19937_64 random(41);
  ExchangeOrder order;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 40; ++round) {
      const std::size_t n = c.least + random() % (c.most - c.least + 1);
      const std::size_t keys = c.keys > 0 ? c.keys : 1 + n / 10;
      std::vector<double> key(n);
      for (double& k : key) k = 0.001 * static_cast<double>(random() % keys);
      switch (round % 4) {
        case 1: std::sort(key.rbegin(), key.rend()); break;  // descending: every pass moves
        case 2:  // runs of one key, as folded phases meet
          for (std::size_t j = 0; j < n; ++j)
            key[j] = 0.001 * static_cast<double>((j / (1 + n / keys)) % keys);
          break;
        case 3: key[random() % n] = -1.0, key[random() % n] = 1.0; break;  // outliers
        default: break;
      }
      SCOPED_TRACE(round);
      const auto exact = order.of(key, 1000);
      ASSERT_EQ(std::vector(exact.begin(), exact.end()), literal_exchange_sort(key));
    }
  }
}

}  // namespace
}  // namespace tessivar
