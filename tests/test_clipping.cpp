// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Sigma clipping about a model of the series and zero points between groups:
// the rows left out, the offsets fitted, and the reader applying both.
#include "analysis/fourier/clipping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis/batch/batch.h"
#include "analysis/fourier/fourier_fit.h"
#include "analysis/run_error.h"
#include "analysis/series/folded_series.h"
#include "analysis/series/time_series.h"
#include "support/temp_dir.h"

namespace tessivar {
namespace {

constexpr double two_pi = 6.283185307179586;

// Normal noise from a generator the standard fixes, so every library draws alike.
class Noise {
 public:
  explicit Noise(unsigned seed) : engine_(seed) {}
  double operator()(double sigma) {
    const double u = (static_cast<double>(engine_()) + 1.0) / 4294967297.0;
    const double v = static_cast<double>(engine_()) / 4294967296.0;
    return sigma * std::sqrt(-2.0 * std::log(u)) * std::cos(two_pi * v);
  }
  double uniform() { return static_cast<double>(engine_()) / 4294967296.0; }

 private:
  std::mt19937 engine_;
};

// An RR Lyrae-like curve at period 0.5371 d, or (period 0) a slow
// semi-regular one, with noise; rows on lines 2.. as a file would hold them.
std::vector<TimeSeriesRow> curve(std::size_t n, double period, unsigned seed) {
  Noise noise(seed);
  std::vector<TimeSeriesRow> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    TimeSeriesRow& r = rows[i];
    r.time = 2459000.0 + 200.0 * static_cast<double>(i) / static_cast<double>(n);
    const double x = two_pi * (r.time - 2459000.0) / (period > 0 ? period : 50.0);
    r.mag = 12.0 + 0.35 * std::sin(x) + 0.12 * std::sin(2 * x + 0.7) + noise(0.02);
    r.mag_err = 0.02;
    r.line = static_cast<long>(i) + 2;
  }
  return rows;
}

TEST(Clipping, LeavesOutTheOutliersAboutEitherModel) {
  struct Case {
    const char* model;
    double period;  // 0: a running median against time
    double k;
  };
  for (const Case c : {Case{"Fourier series", 0.5371, 4.0}, Case{"running median", 0.0, 4.0},
                       Case{"Fourier series, K = 5", 0.5371, 5.0}}) {
    SCOPED_TRACE(c.model);
    std::vector<TimeSeriesRow> rows = curve(600, c.period, 11);
    for (const std::size_t i : {40, 41, 333}) rows[i].mag += 0.5;
    rows[500].mag -= 0.4;
    CleaningSettings settings;
    settings.clip = c.k;
    if (c.period > 0) settings.period = c.period;
    const Cleaning made = clean_rows(rows, settings);
    EXPECT_EQ(made.clipped.lines, (std::vector<long>{42, 43, 335, 502}));
    EXPECT_TRUE(made.offsets.empty());
  }
}

TEST(Clipping, BadSettingsAreRunErrors) {
  const std::vector<TimeSeriesRow> rows = curve(50, 0.5371, 3);
  CleaningSettings no_k;
  no_k.clip = 0.0;
  CleaningSettings offsets_alone;
  offsets_alone.offsets = true;
  CleaningSettings too_few;
  too_few.clip = 3.0;
  too_few.period = 0.5371;
  too_few.nterms = 30;
  for (const CleaningSettings& s : {no_k, offsets_alone, too_few})
    EXPECT_THROW(clean_rows(rows, s), RunError);
  // A reader asked to clip with no model to clip about says so.
  const testing::TempDir dir;
  const std::string file = dir.write("s.csv", "time,mag\n1,12\n2,12.1\n3,12.2\n");
  TimeSeriesOptions options;
  options.clip = 3.0;
  EXPECT_THROW(read_time_series(file, options), RunError);
}

// An observer-database export: two observers of one RR Lyrae star, the second
// 0.1 mag fainter, and a few outliers.
std::string observer_export(double offset) {
  Noise noise(7);
  struct Row {
    double time, mag;
    const char* observer;
  };
  std::vector<Row> rows;
  for (const auto& [observer, n, shift] :
       {std::tuple("OBSA", 300, 0.0), std::tuple("OBSB", 200, offset)}) {
    for (int i = 0; i < n; ++i) {
      const double t = 2459000.0 + 120.0 * noise.uniform();
      const double x = two_pi * (t - 2459000.0) / 0.5371;
      rows.push_back(
          {t, 12.0 + 0.35 * std::sin(x) + 0.12 * std::sin(2 * x + 0.7) + shift + noise(0.02),
           observer});
    }
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time < b.time; });
  for (const std::size_t i : {17, 123, 333}) rows[i].mag += 0.8;
  std::string text = "JD,Magnitude,Uncertainty,Band,Observer Code\n";
  char line[96];
  for (const Row& r : rows) {
    std::snprintf(line, sizeof line, "%.5f,%.4f,0.020,V,%s\n", r.time, r.mag, r.observer);
    text += line;
  }
  return text;
}

// The rms of a fold about its own two-harmonic Fourier series.
double fold_scatter(const FoldedSeries& fold, double period) {
  FourierFitOptions options;
  options.period = period;
  options.nterms = 2;
  return fit_fourier(fold.time, fold.mag, {}, options).rms;
}

TEST(Clipping, OffsetBetweenTwoObserversIsFoundAndTightensTheFold) {
  const testing::TempDir dir;
  const std::string file = dir.write("export.csv", observer_export(0.1));
  FoldSettings plain;
  plain.period = 0.5371;
  const FoldedSeries before = fold_time_series(file, plain);

  FoldSettings cleaned = plain;
  cleaned.series.offsets_by = "Observer Code";
  cleaned.series.clip = 4.0;
  use_series_cleaner(cleaned.series);
  const FoldedSeries after = fold_time_series(file, cleaned);
  const SeriesProvenance& p = after.provenance;
  ASSERT_EQ(p.offsets.size(), std::size_t{2});
  const GroupOffset& b = p.offsets[0].reference ? p.offsets[1] : p.offsets[0];
  EXPECT_EQ(b.group, "OBSB");
  EXPECT_LT(std::abs(b.offset - 0.1), 3 * b.error);
  EXPECT_GT(b.error, 0.0);
  EXPECT_EQ(p.clipped_lines, (std::vector<long>{19, 125, 335}));
  EXPECT_EQ(after.time.size() + 3, before.time.size());
  // The second observer's rows brought onto the first's scale, less the outliers.
  EXPECT_LT(fold_scatter(after, 0.5371), 0.5 * fold_scatter(before, 0.5371));

  // Offsets alone: every row kept, and only the second observer's moved.
  FoldSettings offsets = plain;
  offsets.series.offsets_by = "Observer Code";
  use_series_cleaner(offsets.series);
  const FoldedSeries moved = fold_time_series(file, offsets);
  ASSERT_EQ(moved.mag.size(), before.mag.size());
  const double shift = moved.provenance.offsets[0].reference ? moved.provenance.offsets[1].offset
                                                             : moved.provenance.offsets[0].offset;
  std::size_t unchanged = 0;
  for (std::size_t i = 0; i < moved.mag.size(); ++i) {
    if (moved.mag[i] == before.mag[i]) {
      ++unchanged;
    } else {
      EXPECT_DOUBLE_EQ(moved.mag[i], before.mag[i] - shift);
    }
  }
  EXPECT_EQ(unchanged, std::size_t{300});
}

// A table of many objects: each object clipped about its own model, and its
// account lists its own lines only.
TEST(Clipping, EachObjectOfATableOnItsOwn) {
  std::string table = "object,time,mag\n";
  for (const char* object : {"s1", "s2"}) {
    const double base = object[1] == '1' ? 12.0 : 15.0;  // apart: a mixed model clips nothing
    std::vector<TimeSeriesRow> rows = curve(120, 0.5371, object[1] == '1' ? 1 : 2);
    rows[30].mag += 0.6;
    for (const TimeSeriesRow& r : rows)
      table += std::string(object) + "," + std::to_string(r.time) + "," +
               std::to_string(r.mag - 12.0 + base) + "\n";
  }
  const testing::TempDir dir;
  const std::string file = dir.write("table.csv", table);
  TimeSeriesOptions options;
  options.clip = 4.0;
  options.model_period = 0.5371;
  use_series_cleaner(options);
  const GroupedSeries grouped = group_time_series(file, options, "object");
  ASSERT_EQ(grouped.objects.size(), std::size_t{2});
  const std::vector<long> lines[] = {{32}, {152}};
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(grouped.objects[k]->rows.size(), std::size_t{119});
    SeriesProvenance p;
    ObjectRowSource(*grouped.objects[k], std::nullopt).describe(p);
    EXPECT_EQ(p.clipped_lines, lines[k]);
  }
  options.offsets_by = "object";
  use_series_cleaner(options);
  EXPECT_THROW(group_time_series(file, options, "object"), RunError);
}

}  // namespace
}  // namespace tessivar
