// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Period search timings: one core, 300 observations, 10^5 frequencies (the
// size bench/compare_astropy.py times astropy on), and the same on every core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/period/periodogram.h"

namespace {

struct Curve {
  std::vector<double> t, mag, err;
};

// Irregular times over 1000 days, a 0.61 d sinusoid, 0.03 mag noise.
Curve curve(std::size_t n) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> day(0, 1000);
  std::normal_distribution<double> noise(0, 0.03);
  Curve c;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = day(rng);
    c.t.push_back(t);
    c.mag.push_back(15 + 0.4 * std::sin(2 * M_PI * t / 0.61) + noise(rng));
    c.err.push_back(0.03);
  }
  return c;
}

// The grid bench/compare_astropy.py uses: 10^5 frequencies from 0.002 to 20 per day.
tessivar::PeriodSearchOptions options(tessivar::PeriodMethod method, unsigned threads) {
  tessivar::PeriodSearchOptions o;
  o.method = method;
  o.threads = threads;
  o.grid.max_period = 500;
  o.grid.min_period = 0.05;
  // Baseline is ~1000 d; the step then is 19.998 / (10^5 - 1).
  return o;
}

void search(benchmark::State& state, tessivar::PeriodMethod method, unsigned threads) {
  const Curve c = curve(300);
  const double baseline =
      *std::max_element(c.t.begin(), c.t.end()) - *std::min_element(c.t.begin(), c.t.end());
  tessivar::PeriodSearchOptions o = options(method, threads);
  o.grid.oversample = (1 / 0.05 - 1 / 500.0) / (100000 - 1) > 0
                          ? 1 / (baseline * (1 / 0.05 - 1 / 500.0) / (100000 - 1))
                          : 10;
  const tessivar::BandSeries band{"", c.t, c.mag, c.err};
  for (auto _ : state) {
    const tessivar::PeriodSearch r = tessivar::search_periods({&band, 1}, o);
    benchmark::DoNotOptimize(r.peaks.data());
  }
  state.counters["frequencies"] =
      static_cast<double>(tessivar::make_frequency_grid(baseline, o.grid).count);
}

void BM_LombScargle300x1e5OneCore(benchmark::State& s) {
  search(s, tessivar::PeriodMethod::lomb_scargle, 1);
}
BENCHMARK(BM_LombScargle300x1e5OneCore)->Unit(benchmark::kMillisecond);

void BM_LombScargle300x1e5AllCores(benchmark::State& s) {
  search(s, tessivar::PeriodMethod::lomb_scargle, 0);
}
BENCHMARK(BM_LombScargle300x1e5AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PhaseDispersion300x1e5OneCore(benchmark::State& s) {
  search(s, tessivar::PeriodMethod::pdm, 1);
}
BENCHMARK(BM_PhaseDispersion300x1e5OneCore)->Unit(benchmark::kMillisecond);

}  // namespace
