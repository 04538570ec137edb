// Timings of the reader and of whole compute runs at the tables' limits.
#include <benchmark/benchmark.h>

#include <string>

#include "analysis/compute_run.h"
#include "analysis/data_file.h"
#include "analysis/data_line.h"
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

void run(benchmark::State& state, const std::string& bytes, const char* range) {
  TempDir dir;
  RecordingHost host;
  host.file_name = dir.write("run.dat", bytes);
  host.range = range;
  tessivar::PhaseBinAnalysis analysis(host);
  for (auto _ : state) {
    analysis.compute_run();
    benchmark::DoNotOptimize(host.listing.data());
  }
}

void BM_FullRun5000Range2(benchmark::State& state) { run(state, spread(2.0), "2.0"); }
BENCHMARK(BM_FullRun5000Range2)->Unit(benchmark::kMillisecond);

// Five bins of 1000 observations each, phases descending within each bin so
// the exchange sort swaps as often as it can.
void BM_WorstCaseFiveFullBins(benchmark::State& state) {
  std::string text;
  for (int bin = 1; bin <= 5; ++bin) {
    for (int i = 0; i < 1000; ++i) {
      tessivar::append_data_line(text, bin * 0.1 + 0.0049 - 0.0098 * i / 1000.0, 10.0 + 0.0001 * i);
    }
  }
  run(state, text, "1.0");
}
BENCHMARK(BM_WorstCaseFiveFullBins)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
