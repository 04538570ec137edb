// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QString>
#include <cmath>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/series/folded_series.h"
#include "analysis/series/phase_bins.h"
#include "analysis/series/row_source.h"
#include "analysis/series/time_series.h"

namespace tessivar {
class PhaseBinAnalysis;
}

namespace tessivar::ui {

// One bin as the plot shows it.
struct LightCurveBin {
  double phase = 0.0;
  double magnitude = NAN;  // NaN when no observation reached the bin
  long count = 0;
  double std_error = NAN;  // NaN when the bin holds fewer than two observations
};

// One band of a combined view, drawn in a colour of its own.
struct LightCurveBand {
  QString name;
  std::vector<QPointF> observations;  // (phase or time, magnitude)
  std::vector<double> errors;         // empty, or per observation (NaN: none)
  std::vector<QPointF> upper_limits;  // fainter-than rows: (phase or time, limit)
  std::vector<LightCurveBin> bins;    // empty for a light curve against time
  double offset = 0.0;                // added to every magnitude shown
  std::vector<double> times;          // empty, or each observation's time
  std::vector<long> rows;             // empty, or each observation's line in its file
  // Observations the observer left out: drawn hollow, in no bin.
  std::vector<QPointF> excluded;  // (phase or time, magnitude)
  std::vector<long> excluded_rows;
};

// What the light-curve chart draws: plain data, so the window, the headless
// plot program and the tests fill it alike.
struct LightCurve {
  QString title;
  std::vector<QPointF> observations;  // (phase, magnitude) as read, in file order
  std::vector<QPointF> copies;        // the wrap-around copies at phase + 1
  std::vector<LightCurveBin> bins;    // bins 0..K in order
  double range_end = 1.0;
  std::vector<double> errors;         // empty, or per observation (NaN: none)
  std::vector<QPointF> upper_limits;  // fainter-than rows: (phase, limit), never in a bin
  std::vector<double> times;          // empty, or each observation's time
  std::vector<long> rows;             // empty, or each observation's line in its file
  std::vector<QPointF> excluded;      // left out by the observer: drawn hollow, in no bin
  std::vector<long> excluded_rows;    // their lines
  QString band;                       // the band of a single curve, if known
  // Set: a combined view of these bands, each in its own colour, and the
  // single curve's fields above other than title and range_end are not used.
  std::vector<LightCurveBand> bands;
  // A smooth curve over one cycle (phase, magnitude), or, against time, the
  // detrending's trend (time, magnitude); or none.
  std::vector<QPointF> model;
  QString model_name;  // the model's name in the legend; empty: "model" (or "trend")
  // Set: x is time under this title (a raw light curve): no bins, no copies,
  // no cycles, the range the times span.
  QString time_title;
};

// The light curve of the analysis' last run: the observations it read, the
// copies it made and its bins. The run must have kept statistics.
LightCurve light_curve_of(const PhaseBinAnalysis& analysis, const QString& title);

// The bins as the chart takes them.
std::vector<LightCurveBin> chart_bins(const std::vector<BinStatistics>& bins);

// A fold's observations with their times, errors and lines, as a band.
LightCurveBand folded_observations(const QString& name, const std::vector<double>& phase,
                                   const std::vector<double>& mag,
                                   const std::vector<double>& mag_err,
                                   const std::vector<double>& time, const std::vector<long>& line);

// Fainter-than rows at their phase of a fold, as upper limits.
std::vector<QPointF> folded_limits(const std::vector<TimeSeriesRow>& limits, double period,
                                   double epoch);

// A time series against time: its bands each in a band of the curve with
// all_bands (else one band, the rows the options keep), the fainter-than rows
// as limits, the time column's name on the axis. A fault is a RunError.
struct TimedCurve {
  LightCurve curve;
  long skipped_count = 0;
  long first_skipped_line = 0;
  FlaggedRows flagged;
};
TimedCurve time_series_curve(const std::string& file, const TimeSeriesOptions& options,
                             bool all_bands, const QString& title);

// One band of a fold with its bins, laid by bins over the phase range to
// range_end (at most last_phase), and its fainter-than rows as limits; a
// bin fault is a RunError.
LightCurveBand folded_band(const QString& name, const FoldedSeries& folded,
                           const std::vector<TimeSeriesRow>& limits, double period,
                           double range_end, const BinSettings& bins, double last_phase);

// One band alone drawn as the single curve, in the single curve's colours:
// with the copies a run makes below the first bin's half width, for the
// one-cycle view of a phase plot.
void take_single_band(LightCurve& curve, LightCurveBand band, double bin_width);

// The rows of a fold's source that its exclusions leave out, at their phase
// (period and epoch of the fold), in a band's excluded points; none without
// exclusions. A fault is a RunError.
LightCurveBand excluded_of_fold(const std::string& source, const FoldSettings& settings,
                                double epoch);

// A band of a light curve against time: its rows and fainter-than rows, and
// those of its rows left_out lists apart, to be drawn hollow.
LightCurveBand timed_band(const QString& name, const std::vector<TimeSeriesRow>& rows,
                          const std::vector<TimeSeriesRow>& limits,
                          const Exclusions* left_out = nullptr);

}  // namespace tessivar::ui
