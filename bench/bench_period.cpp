// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Period search timings: one core, 300 observations, 10^5 frequencies (a size
// bench/period_astropy.py times astropy on), and the same on every core; the
// grid by the direct sweep beside the grid by FFT at 300 and 30 000
// observations, and the FFT's sums alone; the default model beside the
// sinusoid, each way to its grid taken in turn, and both on every core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "analysis/period/model.h"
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
struct SurveyStar {
  std::vector<Curve> bands = std::vector<Curve>(5);
  std::vector<tessivar::BandSeries> series;
  tessivar::PeriodSearchOptions options;
  SurveyStar() {
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int> night(0, 2900);
    std::uniform_real_distribution<double> hour(-0.05, 0.05);
    std::normal_distribution<double> noise(0, 0.02);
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
    options.threads = 1;
    options.grid.min_period = 0.2;
    options.grid.max_period = 1.2;
  }
};

// at_period: no search, the star's period and its aliases judged as the
// candidates are (the robust errors, the fuller model, the criterion over 1
// to 8 harmonics): about what ranking nine candidates by evidence costs.
void survey_star(benchmark::State& state, bool sinusoid, bool at_period = false) {
  SurveyStar star;
  if (sinusoid) star.options.model.nterms = 1;
  if (at_period) star.options.at_period = 0.57;
  for (auto _ : state) {
    const tessivar::PeriodSearch r = tessivar::search_periods(star.series, star.options);
    benchmark::DoNotOptimize(r.peaks.data());
  }
}

// Runs each job once a round, in turn, so that a shared machine's drift hits
// them alike, and reports each one's median in milliseconds under its name
// and each median over the first's as ratio_NAME.
void in_turn(benchmark::State& state, const std::vector<const char*>& names,
             const std::vector<std::function<void()>>& jobs) {
  std::vector<std::vector<double>> ms(jobs.size());
  for (auto _ : state)
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      const auto start = std::chrono::steady_clock::now();
      jobs[j]();
      ms[j].push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
  std::vector<double> median;
  for (std::vector<double>& v : ms) {
    std::sort(v.begin(), v.end());
    median.push_back(v[v.size() / 2]);
  }
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    state.counters[names[j]] = median[j];
    if (j > 0) state.counters[std::string("ratio_") + names[j]] = median[j] / median[0];
  }
}

// The whole search, one core, N observations (a sinusoid of 0.61 d) and
// 10^5 frequencies: the sinusoid (by FFT), the default model by FFT, and the
// default model by the direct sweep (the only way to its grid before the FFT).
void BM_DefaultModelBesideSinusoid(benchmark::State& state) {
  const Curve c = curve(static_cast<std::size_t>(state.range(0)));
  const double baseline = c.t.back() - c.t.front();
  const tessivar::BandSeries band{"", c.t, c.mag, c.err};
  auto run = [&](bool sinusoid, tessivar::GridPath path) {
    tessivar::PeriodSearchOptions o = options(tessivar::PeriodMethod::lomb_scargle, 1);
    if (!sinusoid) o.model.nterms.reset();
    o.grid_path = path;
    o.grid.oversample = 1 / (baseline * (1 / 0.05 - 1 / 500.0) / (100000 - 1));
    return [=] {
      const tessivar::PeriodSearch r = tessivar::search_periods({&band, 1}, o);
      benchmark::DoNotOptimize(r.peaks.data());
    };
  };
  in_turn(state, {"sinusoid_ms", "default_fft_ms", "default_sweep_ms"},
          {run(true, tessivar::GridPath::automatic), run(false, tessivar::GridPath::fft),
           run(false, tessivar::GridPath::exact)});
}
BENCHMARK(BM_DefaultModelBesideSinusoid)->Arg(300)->Arg(3000)->Iterations(9);
BENCHMARK(BM_DefaultModelBesideSinusoid)->Arg(30000)->Iterations(3);

// The same two searches by FFT on every core the process may use: the
// candidates' scans and fits past the grid share the threads too.
void BM_DefaultModelBesideSinusoidAllCores(benchmark::State& state) {
  const Curve c = curve(static_cast<std::size_t>(state.range(0)));
  const double baseline = c.t.back() - c.t.front();
  const tessivar::BandSeries band{"", c.t, c.mag, c.err};
  auto run = [&](bool sinusoid) {
    tessivar::PeriodSearchOptions o = options(tessivar::PeriodMethod::lomb_scargle, 0);
    if (!sinusoid) o.model.nterms.reset();
    o.grid_path = tessivar::GridPath::fft;
    o.grid.oversample = 1 / (baseline * (1 / 0.05 - 1 / 500.0) / (100000 - 1));
    return [=] {
      const tessivar::PeriodSearch r = tessivar::search_periods({&band, 1}, o);
      benchmark::DoNotOptimize(r.peaks.data());
    };
  };
  in_turn(state, {"sinusoid_ms", "default_fft_ms"}, {run(true), run(false)});
}
BENCHMARK(BM_DefaultModelBesideSinusoidAllCores)->Arg(30000)->Iterations(9)->UseRealTime();

// A band prepared as the search prepares it: times about the middle,
// weights summing to one, magnitudes about their weighted mean.
tessivar::period_search::Prepared prepared(const Curve& c) {
  tessivar::period_search::Prepared p;
  const double mid = (c.t.front() + c.t.back()) / 2;
  double mean = 0;
  for (std::size_t i = 0; i < c.t.size(); ++i) {
    p.t.push_back(c.t[i] - mid);
    p.w.push_back(1 / (c.err[i] * c.err[i]));
    p.weight_sum += p.w.back();
  }
  for (std::size_t i = 0; i < c.t.size(); ++i) {
    p.w[i] /= p.weight_sum;
    mean += p.w[i] * c.mag[i];
  }
  for (std::size_t i = 0; i < c.t.size(); ++i) {
    p.y.push_back(c.mag[i] - mean);
    p.yy += p.w[i] * p.y.back() * p.y.back();
  }
  return p;
}

// The grid alone, without the peaks' refinement and ranking, one core:
// the sinusoid's by FFT, the default model's (three harmonics) by FFT and by
// the sweep; the same 10^5 frequencies and curves as above.
void BM_DefaultModelGridBesideSinusoid(benchmark::State& state) {
  namespace ps = tessivar::period_search;
  const Curve c = curve(static_cast<std::size_t>(state.range(0)));
  const std::vector<ps::Prepared> bands = {prepared(c)};
  const tessivar::FrequencyGrid grid{1 / 500.0, (1 / 0.05 - 1 / 500.0) / (100000 - 1), 100000};
  tessivar::HarmonicTerms terms;
  terms.band = tessivar::default_nterms;
  terms.shape_penalty = tessivar::default_shape_penalty;
  const auto sinusoid = ps::lomb_scargle_model(bands, grid);
  const auto model = ps::harmonic_model(bands, grid, terms);
  std::vector<double> power(grid.count);
  in_turn(state, {"sinusoid_fft_ms", "default_fft_ms", "default_sweep_ms"},
          {[&] { sinusoid->evaluate_by_fft(power, 1); }, [&] { model->evaluate_by_fft(power, 1); },
           [&] { ps::evaluate_grid(*model, grid, 1, {}, power); }});
  state.counters["estimate_fft_over_sweep"] = model->fft_cost() / ps::direct_cost(*model, grid);
}
BENCHMARK(BM_DefaultModelGridBesideSinusoid)->Arg(300)->Arg(3000)->Iterations(9);
BENCHMARK(BM_DefaultModelGridBesideSinusoid)->Arg(30000)->Iterations(3);

// The survey star with the default model, as the search now chooses its grid
// beside the direct sweep it took before: all five bands, and g alone.
void BM_SurveyStarChosenGridBesideSweep(benchmark::State& state) {
  const SurveyStar star;
  auto run = [&](std::size_t first, std::size_t count, tessivar::GridPath path) {
    tessivar::PeriodSearchOptions o = star.options;
    o.grid_path = path;
    const std::vector<tessivar::BandSeries> series(star.series.begin() + first,
                                                   star.series.begin() + first + count);
    return [=] {
      const tessivar::PeriodSearch r = tessivar::search_periods(series, o);
      benchmark::DoNotOptimize(r.peaks.data());
    };
  };
  in_turn(state, {"five_sweep_ms", "five_auto_ms", "g_sweep_ms", "g_auto_ms"},
          {run(0, 5, tessivar::GridPath::exact), run(0, 5, tessivar::GridPath::automatic),
           run(1, 1, tessivar::GridPath::exact), run(1, 1, tessivar::GridPath::automatic)});
}
BENCHMARK(BM_SurveyStarChosenGridBesideSweep)->Iterations(15);

void BM_SurveyStarFiveBandsDefaultModel(benchmark::State& s) { survey_star(s, false); }
BENCHMARK(BM_SurveyStarFiveBandsDefaultModel)->Unit(benchmark::kMillisecond);

void BM_SurveyStarFiveBandsSinusoid(benchmark::State& s) { survey_star(s, true); }
BENCHMARK(BM_SurveyStarFiveBandsSinusoid)->Unit(benchmark::kMillisecond);

void BM_SurveyStarFiveBandsAtItsPeriod(benchmark::State& s) { survey_star(s, false, true); }
BENCHMARK(BM_SurveyStarFiveBandsAtItsPeriod)->Unit(benchmark::kMillisecond);

}  // namespace
