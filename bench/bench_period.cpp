// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Period search timings: one core, 300 observations, 10^5 frequencies (a size
// bench/period_astropy.py times astropy on), and the same on every core; the
// grid by the direct sweep beside the grid by FFT at 300 and 30 000
// observations, and the FFT's sums alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "analysis/period/nufft.h"
#include "analysis/period/periodogram.h"

namespace {

struct Curve {
  std::vector<double> t, mag, err;
};

// Irregular times over 1000 days in order, a 0.61 d sinusoid, 0.03 mag noise.
Curve curve(std::size_t n) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> day(0, 1000);
  std::normal_distribution<double> noise(0, 0.03);
  std::vector<double> days(n);
  for (double& d : days) d = day(rng);
  std::sort(days.begin(), days.end());
  Curve c;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = days[i];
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
  o.model.nterms = 1;  // the sinusoid, the model astropy's figures are for
  o.grid.max_period = 500;
  o.grid.min_period = 0.05;
  // Baseline is ~1000 d; the step then is 19.998 / (10^5 - 1).
  return o;
}

void search(benchmark::State& state, tessivar::PeriodMethod method, unsigned threads,
            std::size_t n = 300, tessivar::GridPath path = tessivar::GridPath::automatic) {
  const Curve c = curve(n);
  const double baseline =
      *std::max_element(c.t.begin(), c.t.end()) - *std::min_element(c.t.begin(), c.t.end());
  tessivar::PeriodSearchOptions o = options(method, threads);
  o.grid_path = path;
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

void BM_LombScargleExactGrid(benchmark::State& s) {
  search(s, tessivar::PeriodMethod::lomb_scargle, 1, static_cast<std::size_t>(s.range(0)),
         tessivar::GridPath::exact);
}
BENCHMARK(BM_LombScargleExactGrid)->Arg(300)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_LombScargleFftGrid(benchmark::State& s) {
  search(s, tessivar::PeriodMethod::lomb_scargle, 1, static_cast<std::size_t>(s.range(0)),
         tessivar::GridPath::fft);
}
BENCHMARK(BM_LombScargleFftGrid)->Arg(300)->Arg(30000)->Unit(benchmark::kMillisecond);

// The three sums of a Lomb-Scargle grid alone: N observations, 10^5 frequencies.
void BM_NufftSums(benchmark::State& state) {
  const Curve c = curve(static_cast<std::size_t>(state.range(0)));
  std::vector<double> w(c.t.size(), 1.0 / static_cast<double>(c.t.size()));
  const tessivar::NufftGrid grid{1 / 500.0, 2e-4, 100000};
  for (auto _ : state) {
    const auto sums = tessivar::harmonic_grid_sums(c.t, w, c.mag, grid, 1, {1e-9, 1});
    benchmark::DoNotOptimize(sums.w.data());
  }
}
BENCHMARK(BM_NufftSums)->Arg(300)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_PhaseDispersion300x1e5OneCore(benchmark::State& s) {
  search(s, tessivar::PeriodMethod::pdm, 1);
}
BENCHMARK(BM_PhaseDispersion300x1e5OneCore)->Unit(benchmark::kMillisecond);

// A survey star: five bands of 55 nights each over eight years, at one hour
// of the night, a saw-tooth of 0.57 d whose amplitude shrinks to the red;
// searched over 0.2-1.2 d on one core.
// at_period: no search, the star's period and its aliases judged as the
// candidates are (the robust errors, the fuller model, the criterion over 1
// to 8 harmonics): about what ranking nine candidates by evidence costs.
void survey_star(benchmark::State& state, bool sinusoid, bool at_period = false) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> night(0, 2900);
  std::uniform_real_distribution<double> hour(-0.05, 0.05);
  std::normal_distribution<double> noise(0, 0.02);
  std::vector<Curve> bands(5);
  std::vector<tessivar::BandSeries> series;
  const char* names[] = {"u", "g", "r", "i", "z"};
  for (std::size_t b = 0; b < bands.size(); ++b) {
    for (int i = 0; i < 55; ++i) {
      const double t = night(rng) + hour(rng), phase = std::fmod(t / 0.57, 1.0);
      const double shape = phase < 0.15 ? 1 - phase / 0.15 : (phase - 0.15) / 0.85;
      bands[b].t.push_back(t);
      bands[b].mag.push_back(17 + (1 - 0.15 * static_cast<double>(b)) * shape + noise(rng));
      bands[b].err.push_back(0.02);
    }
    series.push_back({names[b], bands[b].t, bands[b].mag, bands[b].err});
  }
  tessivar::PeriodSearchOptions o;
  o.threads = 1;
  o.grid.min_period = 0.2;
  o.grid.max_period = 1.2;
  if (sinusoid) o.model.nterms = 1;
  if (at_period) o.at_period = 0.57;
  for (auto _ : state) {
    const tessivar::PeriodSearch r = tessivar::search_periods(series, o);
    benchmark::DoNotOptimize(r.peaks.data());
  }
}

void BM_SurveyStarFiveBandsDefaultModel(benchmark::State& s) { survey_star(s, false); }
BENCHMARK(BM_SurveyStarFiveBandsDefaultModel)->Unit(benchmark::kMillisecond);

void BM_SurveyStarFiveBandsSinusoid(benchmark::State& s) { survey_star(s, true); }
BENCHMARK(BM_SurveyStarFiveBandsSinusoid)->Unit(benchmark::kMillisecond);

void BM_SurveyStarFiveBandsAtItsPeriod(benchmark::State& s) { survey_star(s, false, true); }
BENCHMARK(BM_SurveyStarFiveBandsAtItsPeriod)->Unit(benchmark::kMillisecond);

}  // namespace
