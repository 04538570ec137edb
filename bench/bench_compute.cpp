// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Timings of the reader and of whole compute runs at the tables' limits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/data_file.h"
#include "analysis/data_line.h"
#include "analysis/observation_source.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

namespace {

using tessivar::testing::RecordingHost;
using tessivar::testing::TempDir;

// 5000 observations spread evenly over [0.005, end), as data lines.
std::string spread(double end) {
  std::string text;
  for (int i = 0; i < 5000; ++i)
    tessivar::append_data_line(text, 0.005 + (end - 0.005) * i / 5000.0, 12.0 + 0.001 * (i % 97));
  return text;
}

void BM_ReadFile5000Pairs(benchmark::State& state) {
  TempDir dir;
  const std::string path = dir.write("spread.dat", spread(1.0));
  for (auto _ : state) {
    tessivar::DataFileReader file(path);
    double sum = 0;
    while (!file.at_end()) {
      sum += file.read_phase();
      sum += file.read_magnitude();
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadFile5000Pairs)->Unit(benchmark::kMicrosecond);

// Data lines alone: 5000 for an echo at capacity, 201 for the longest listing.
void BM_DataLines(benchmark::State& state) {
  const auto lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::string text;
    for (int i = 0; i < lines; ++i)
      tessivar::append_data_line(text, 0.005 + 1.995 * i / lines, 12.0 + 0.001 * (i % 97));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_DataLines)->Arg(5000)->Arg(201)->Unit(benchmark::kMicrosecond);

void run(benchmark::State& state, const std::string& bytes, const char* range,
         tessivar::RunOptions options = {}) {
  TempDir dir;
  RecordingHost host;
  host.file_name = dir.write("run.dat", bytes);
  host.range = range;
  tessivar::PhaseBinAnalysis analysis(host, options);
  for (auto _ : state) {
    analysis.compute_run();
    benchmark::DoNotOptimize(host.listing.data());
  }
}

tessivar::RunOptions no_echo() {
  tessivar::RunOptions options;
  options.echo = false;
  return options;
}

void BM_FullRun5000Range2(benchmark::State& state) { run(state, spread(2.0), "2.0"); }
BENCHMARK(BM_FullRun5000Range2)->Unit(benchmark::kMillisecond);

// What the command line does: the listing only.
void BM_FullRun5000Range2NoEcho(benchmark::State& state) {
  run(state, spread(2.0), "2.0", no_echo());
}
BENCHMARK(BM_FullRun5000Range2NoEcho)->Unit(benchmark::kMillisecond);

// Five bins of 1000 observations each at phases 0.1 .. 0.5.
std::string five_full_bins(double (*phase)(int bin, int i)) {
  std::string text;
  for (int bin = 1; bin <= 5; ++bin) {
    for (int i = 0; i < 1000; ++i)
      tessivar::append_data_line(text, phase(bin, i), 10.0 + 0.0001 * i);
  }
  return text;
}

// Phases descending within each bin, so the exchange sort swaps as often as it can.
void BM_WorstCaseFiveFullBins(benchmark::State& state) {
  run(state,
      five_full_bins([](int bin, int i) { return bin * 0.1 + 0.0049 - 0.0098 * i / 1000.0; }),
      "1.0");
}
BENCHMARK(BM_WorstCaseFiveFullBins)->Unit(benchmark::kMillisecond);

// Every phase in a bin the same: the exchange sort decides the order of ties.
void BM_FiveFullBinsEveryPhaseTied(benchmark::State& state) {
  run(state, five_full_bins([](int bin, int) { return bin * 0.1; }), "1.0");
}
BENCHMARK(BM_FiveFullBinsEveryPhaseTied)->Unit(benchmark::kMillisecond);

// Two phases in each bin, alternating: ties out of order on every pass.
void BM_FiveFullBinsTwoPhasesAlternating(benchmark::State& state) {
  run(state,
      five_full_bins([](int bin, int i) { return bin * 0.1 + (i % 2 == 0 ? 0.002 : -0.002); }),
      "1.0");
}
BENCHMARK(BM_FiveFullBinsTwoPhasesAlternating)->Unit(benchmark::kMillisecond);

// A light curve far past the classic capacities, from arrays, without
// limits: random phases on six decimals, so every bin holds about 10 000
// observations with ties among them.
void BM_RunWithoutLimits(benchmark::State& state) {
  class ArraysHost : public RecordingHost {
   public:
    std::vector<double> phase, mag;
    std::unique_ptr<tessivar::ObservationSource> open_observations() override {
      return std::make_unique<tessivar::ObservationArrays>(phase, mag);
    }
  };
  ArraysHost host;
  std::mt19937_64 random(29);
  for (long j = 0; j < state.range(0); ++j) {
    host.phase.push_back(static_cast<double>(random() % 1000000) / 1e6);
    host.mag.push_back(12.0 + static_cast<double>(random() % 10000) / 1e4);
  }
  tessivar::RunOptions options = no_echo();
  options.limits = tessivar::Limits::none;
  tessivar::PhaseBinAnalysis analysis(host, options);
  for (auto _ : state) {
    analysis.compute_run();
    benchmark::DoNotOptimize(host.listing.data());
  }
}
BENCHMARK(BM_RunWithoutLimits)->Arg(5000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// What `tessivar-cli --no-limits` does with a file of random phases on six
// decimals, range 1.0: 100 bins of about a hundredth of the pairs each, with
// ties among them; at 95 000 pairs every bin is just under the classic window
// of 1000, so its ties follow the exchange sort's order. Set against the
// floor of the same work, reading the file and one library sort of its
// phases, both in turn within each iteration: "ratio" is the run's total
// over the floor's, "ns_per_pair" the run's time per pair (its steps from
// size to size show any corner).
std::string random_pairs(long pairs) {
  std::mt19937_64 random(31);
  std::string text;
  for (long j = 0; j < pairs; ++j)
    tessivar::append_data_line(text, static_cast<double>(random() % 1000000) / 1e6,
                               12.0 + static_cast<double>(random() % 10000) / 1e4);
  return text;
}

void BM_NoLimitsFileOverFloor(benchmark::State& state) {
  TempDir dir;
  RecordingHost host;
  host.file_name = dir.write("pairs.dat", random_pairs(state.range(0)));
  host.range = "1.0";
  tessivar::RunOptions options = no_echo();
  options.limits = tessivar::Limits::none;
  tessivar::PhaseBinAnalysis analysis(host, options);
  std::vector<double> phase, mag;
  using Clock = std::chrono::steady_clock;
  Clock::duration run_time{}, floor_time{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    analysis.compute_run();
    const auto t1 = Clock::now();
    tessivar::DataFileReader file(host.file_name);
    phase.clear();
    mag.clear();
    while (!file.at_end()) {
      phase.push_back(file.read_phase());
      mag.push_back(file.read_magnitude());
    }
    std::sort(phase.begin(), phase.end());
    const auto t2 = Clock::now();
    run_time += t1 - t0;
    floor_time += t2 - t1;
    benchmark::DoNotOptimize(host.listing.data());
    benchmark::DoNotOptimize(phase.data());
  }
  const double run = std::chrono::duration<double>(run_time).count();
  state.counters["ratio"] = run / std::chrono::duration<double>(floor_time).count();
  state.counters["ns_per_pair"] =
      1e9 * run / static_cast<double>(state.iterations()) / static_cast<double>(state.range(0));
}
BENCHMARK(BM_NoLimitsFileOverFloor)
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(60000)
    ->Arg(80000)
    ->Arg(90000)
    ->Arg(95000)
    ->Arg(100000)
    ->Arg(105000)
    ->Arg(120000)
    ->Arg(200000)
    ->Arg(500000)
    ->Arg(1000000)
    ->Arg(3000000)
    ->Unit(benchmark::kMillisecond);

// A file of the caller's (TESSIVAR_BENCH_FILE), range 1.0, listing only: what
// bench/numpy_binning.py sets beside numpy on the same points.
void BM_RunGivenFile(benchmark::State& state, std::string path) {
  RecordingHost host;
  host.file_name = std::move(path);
  tessivar::PhaseBinAnalysis analysis(host, no_echo());
  for (auto _ : state) {
    analysis.compute_run();
    benchmark::DoNotOptimize(host.listing.data());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv("TESSIVAR_BENCH_FILE")) {
    benchmark::RegisterBenchmark("BM_RunGivenFile", BM_RunGivenFile, std::string(path))
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
