// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/nufft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tessivar {
namespace {

using cplx = std::complex<double>;

// Compares nufft_sums with direct_sums on the same times, strengths and grid. The sum of |s|, kept
// as scale, turns a relative tolerance into the absolute error allowed for each sum. The thread
// test instead compares nufft_sums with itself and allows no difference. Inputs come from fixed
// seeds or formulas, so a failure can be repeated.
struct Inputs {
  std::vector<double> t;
  std::vector<cplx> s;
  double scale = 0;  // sum |s|
};

Inputs random_inputs(std::size_t n, double t0, double span, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Inputs in;
  for (std::size_t j = 0; j < n; ++j) {
    in.t.push_back(t0 + span * u(rng));
    in.s.emplace_back(u(rng) - 0.5, u(rng) - 0.5);
    in.scale += std::abs(in.s.back());
  }
  return in;
}

// Walks the length of want, so got must be at least as long; a longer got would pass unnoticed,
// which is why the first test compares the sizes beforehand.
double worst_error(const std::vector<cplx>& got, const std::vector<cplx>& want) {
  double worst = 0;
  for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
  return worst;
}

struct Case {
  const char* what;
  std::size_t n, m;
  double f0, df, tolerance;
  unsigned harmonics;
};

TEST(Nufft, MatchesDirectSumsWithinTheTolerance) {
  const Case cases[] = {
      {"loose", 200, 300, 0.002, 1e-3, 1e-4, 1},
      {"tighter", 150, 257, 0.1, 7e-4, 1e-7, 2},
      {"default", 300, 400, 1.0 / 500, 1.0 / 8000, 1e-9, 3},
      {"tight, odd grid", 100, 99, 3.3, 2e-3, 1e-12, 2},
      {"one frequency", 50, 1, 0.61, 1e-3, 1e-9, 2},
      {"many points, few frequencies", 3000, 64, 0.05, 1e-3, 1e-9, 1},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With times near 2458000 and a frequency of 3.3, the product f t passes eight million, where
    // a double resolves only about 1e-9. That is far coarser than the 1e-12 asked of that row, so
    // careless phase arithmetic would show.
    const Inputs in = random_inputs(c.n, 2458000.0, 800.0, seed++);
    const NufftGrid grid{c.f0, c.df, c.m};
    const NufftStrengths set{in.s, c.harmonics};
    const auto got = nufft_sums(in.t, std::span(&set, 1), grid, {c.tolerance, 1});
    const auto want = direct_sums(in.t, in.s, grid, c.harmonics);
    ASSERT_EQ(got[0].size(), want.size());
    EXPECT_LE(worst_error(got[0], want), c.tolerance * in.scale);
  }
}

TEST(Nufft, SetsWithDifferentHarmonicCountsShareTheWork) {
  const Inputs in = random_inputs(120, -30.0, 60.0, 9);
  std::vector<cplx> other(in.s.size());
  for (std::size_t j = 0; j < other.size(); ++j) other[j] = {std::cos(double(j)), 0.0};
  const NufftGrid grid{0.01, 1.0 / 600, 500};
  // The set with no harmonics must still take its place in the result, as an empty vector, so that
  // results and sets keep the same index.
  const NufftStrengths sets[] = {{in.s, 2}, {other, 1}, {in.s, 0}};
  const auto got = nufft_sums(in.t, sets, grid);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[2].empty());
  EXPECT_LE(worst_error(got[0], direct_sums(in.t, in.s, grid, 2)), 1e-9 * in.scale);
  // The bound follows each set's own strengths, so this set needs its own sum.
  double other_scale = 0;
  for (cplx v : other) other_scale += std::abs(v);
  EXPECT_LE(worst_error(got[1], direct_sums(in.t, other, grid, 1)), 1e-9 * other_scale);
}

TEST(Nufft, ResultsDoNotDependOnTheThreadCount) {
  // Exact equality also catches a change in the order of additions, which can alter the last bits
  // of a sum while staying within the tolerance.
  const Inputs in = random_inputs(20000, 0.0, 3000.0, 4);
  const NufftGrid grid{0.001, 1.0 / 30000, 60000};
  const NufftStrengths set{in.s, 2};
  const auto one = nufft_sums(in.t, std::span(&set, 1), grid, {1e-9, 1});
  for (unsigned threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const auto many = nufft_sums(in.t, std::span(&set, 1), grid, {1e-9, threads});
    EXPECT_TRUE(one[0] == many[0]);  // bit for bit
  }
}

// Times near 2.46e6 d a microsecond apart, where a double resolves about 40
// microseconds, and one time some thirty years away: the phases still come
// out exact, so the sums keep the requested accuracy.
TEST(Nufft, KeepsItsAccuracyOverAPathologicalSpan) {
  Inputs in;
  for (std::size_t j = 0; j < 200; ++j) {
    // The j % 7 term spreads the times over seven clusters. Within a cluster some times round to
    // the same double: j = 0 and j = 7 differ by 7 microseconds and both become 2460000.5, so
    // duplicates are covered too.
    in.t.push_back(2460000.5 + 1e-6 / 86400 * static_cast<double>(j) + 0.37 * double(j % 7));
    in.s.emplace_back(std::sin(double(j)), std::cos(3.0 * double(j)));
  }
  in.t.push_back(2449000.25);
  in.s.emplace_back(0.8, 0.0);
  for (cplx v : in.s) in.scale += std::abs(v);
  const NufftGrid grid{1.0 / 5000, 1.0 / 110000, 900};
  // The higher start makes phases far more sensitive to time: over the 11000 day span f t changes
  // by about 2 at 1/5000 but by about 214500 at 19.5.
  for (double f0 : {grid.f0, 19.5}) {
    SCOPED_TRACE(f0);
    const NufftGrid at{f0, grid.df, grid.count};
    const NufftStrengths set{in.s, 2};
    const auto got = nufft_sums(in.t, std::span(&set, 1), at);
    EXPECT_LE(worst_error(got[0], direct_sums(in.t, in.s, at, 2)), 1e-9 * in.scale);
  }
}

}  // namespace
}  // namespace tessivar
