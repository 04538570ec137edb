// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// A time series read, folded and binned against the classic run over the same
// observations from a phased file: the two side by side in one process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "analysis/compute_run.h"
#include "analysis/data_line.h"
#include "analysis/output/result_format.h"
#include "analysis/series/folded_series.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace {

using tessivar::testing::RecordingHost;
using tessivar::testing::TempDir;

constexpr double period = 0.5672;

// 5000 rows of a survey-style CSV: a header, JD times over a season, errors, a
// band column (one band: a fold never mixes two).
std::string survey_csv() {
  std::string text = "time,mag,magerr,band\n";
  for (int i = 0; i < 5000; ++i) {
    const double t = 2459000.0 + 120.0 * i / 5000.0 + 0.0001 * (i % 7);
    const double mag = 11.2 + 0.4 * std::sin(2 * M_PI * t / period) + 0.001 * (i % 13);
    text += tessivar::shortest_number(t) + "," + tessivar::shortest_number(mag) + ",0.012,V\n";
  }
  return text;
}

// The epoch puts the first row at phase 0.3: no wrap-around copies, so all
// 5000 observations fit the classic run's 5000 slots.
tessivar::FoldSettings settings() {
  tessivar::FoldSettings s;
  s.period = period;
  s.epoch = 2459000.0 - 0.3 * period;
  return s;
}

tessivar::RunOptions listing_only() {
  tessivar::RunOptions options;
  options.echo = false;
  return options;
}

void BM_TimeSeriesReadFoldBin5000(benchmark::State& state) {
  TempDir dir;
  RecordingHost host;
  host.file_name = dir.write("survey.csv", survey_csv());
  tessivar::FoldedSeriesHost series_host(host, settings());
  tessivar::PhaseBinAnalysis analysis(series_host, listing_only());
  for (auto _ : state) {
    analysis.compute_run();
    benchmark::DoNotOptimize(host.listing.data());
  }
}
BENCHMARK(BM_TimeSeriesReadFoldBin5000)->Unit(benchmark::kMillisecond);

// The classic run over the same doubles, written as the fold command writes them.
void BM_ClassicRunSameObservations(benchmark::State& state) {
  TempDir dir;
  const auto folded = tessivar::fold_time_series(dir.write("survey.csv", survey_csv()), settings());
  RecordingHost host;
  host.file_name = dir.write("folded.dat", tessivar::phased_file_text(folded.phase, folded.mag));
  tessivar::PhaseBinAnalysis analysis(host, listing_only());
  for (auto _ : state) {
    analysis.compute_run();
    benchmark::DoNotOptimize(host.listing.data());
  }
}
BENCHMARK(BM_ClassicRunSameObservations)->Unit(benchmark::kMillisecond);

// Both runs in turn within each iteration, so the machine's drift falls on
// both alike: "ratio" is the time series' total over the classic run's.
void BM_TimeSeriesOverClassicRatio(benchmark::State& state) {
  TempDir dir;
  RecordingHost series_inner;
  series_inner.file_name = dir.write("survey.csv", survey_csv());
  tessivar::FoldedSeriesHost series_host(series_inner, settings());
  tessivar::PhaseBinAnalysis from_series(series_host, listing_only());
  const auto folded = tessivar::fold_time_series(series_inner.file_name, settings());
  RecordingHost classic;
  classic.file_name = dir.write("folded.dat", tessivar::phased_file_text(folded.phase, folded.mag));
  tessivar::PhaseBinAnalysis from_file(classic, listing_only());
  using Clock = std::chrono::steady_clock;
  Clock::duration series_time{}, classic_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    from_series.compute_run();
    const auto t1 = Clock::now();
    from_file.compute_run();
    const auto t2 = Clock::now();
    series_time += t1 - t0;
    classic_time += t2 - t1;
    benchmark::DoNotOptimize(series_inner.listing.data());
    benchmark::DoNotOptimize(classic.listing.data());
  }
  if (series_inner.listing != classic.listing) state.SkipWithError("the listings differ");
  state.counters["ratio"] = std::chrono::duration<double>(series_time).count() /
                            std::chrono::duration<double>(classic_time).count();
}
BENCHMARK(BM_TimeSeriesOverClassicRatio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
