// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/light_curve.h"

#include "analysis/compute_run.h"
#include "analysis/series/fold.h"

namespace tessivar::ui {

// Turns run results, folds and time-series files into the plain structures the chart draws. A
// curve comes from the arrays of a finished run, from a fold whose points, bins and limits share
// one period and epoch, or from a file's rows kept at their times. Bands are built first; a lone
// band can then be moved into the curve's own fields. Errors, times and line numbers are found by
// the index of their observation, so code that adds or drops a point must treat these lists alike.
// Nothing is kept between calls.
LightCurve light_curve_of(const PhaseBinAnalysis& analysis, const QString& title) {
  LightCurve curve;
  curve.title = title;
  curve.range_end = analysis.phase_max_value();
  // The run's arrays count from 1, with the copies straight after the observations. With 100 read
  // and a data_count of 104, entries 1 to 100 are observations and 101 to 104 are copies.
  const long read = analysis.observations_read();
  const auto filled = static_cast<long>(analysis.data_count.value());
  curve.observations.reserve(static_cast<std::size_t>(read));
  for (long j = 1; j <= read; ++j)
    curve.observations.emplace_back(analysis.raw_phase[j].value(), analysis.raw_mag[j].value());
  for (long j = read + 1; j <= filled; ++j)
    curve.copies.emplace_back(analysis.raw_phase[j].value(), analysis.raw_mag[j].value());
  for (const BinStatistics& s : analysis.statistics())
    curve.bins.push_back({s.phase, s.magnitude, s.count, s.std_error});
  return curve;
}

std::vector<LightCurveBin> chart_bins(const std::vector<BinStatistics>& bins) {
  std::vector<LightCurveBin> out;
  out.reserve(bins.size());
  for (const BinStatistics& s : bins) out.push_back({s.phase, s.magnitude, s.count, s.std_error});
  return out;
}

std::vector<QPointF> folded_limits(const std::vector<TimeSeriesRow>& limits, double period,
                                   double epoch) {
  std::vector<QPointF> out;
  for (const TimeSeriesRow& r : limits) {
    const double phase = fold_phase(r.time, period, epoch);
    // A limit whose phase comes out NaN or infinite has no place on the axis and is dropped.
    if (std::isfinite(phase)) out.emplace_back(phase, r.mag);
  }
  return out;
}

LightCurveBand folded_observations(const QString& name, const std::vector<double>& phase,
                                   const std::vector<double>& mag,
                                   const std::vector<double>& mag_err,
                                   const std::vector<double>& time, const std::vector<long>& line) {
  LightCurveBand band;
  band.name = name;
  for (std::size_t j = 0; j < phase.size() && j < mag.size(); ++j)
    band.observations.emplace_back(phase[j], mag[j]);
  // Copied whole, not cut to the loop above. Readers check the index against each list's size, so
  // an empty list means the value is not known.
  band.errors = mag_err;
  band.times = time;
  band.rows = line;
  return band;
}

LightCurveBand folded_band(const QString& name, const FoldedSeries& folded,
                           const std::vector<TimeSeriesRow>& limits, double period,
                           double range_end, const BinSettings& bins, double last_phase) {
  LightCurveBand band =
      folded_observations(name, folded.phase, folded.mag, folded.mag_err, folded.time, folded.line);
  const PhasedObservations o{folded.phase, folded.mag, folded.mag_err, folded.line};
  band.bins = chart_bins(bin_observations(o, range_end, bins, last_phase));
  // The limits take the epoch the fold itself carries, so they line up with its observations.
  band.upper_limits = folded_limits(limits, period, folded.epoch);
  return band;
}

LightCurveBand excluded_of_fold(const std::string& source, const FoldSettings& settings,
                                double epoch) {
  LightCurveBand band;
  const std::shared_ptr<const Exclusions> left_out = exclusions_of(source, settings.series);
  // With nothing left out, the source is not read a second time.
  if (left_out == nullptr || left_out->empty()) return band;
  // The same reading options without the exclusions, so that the rows looked for here are still
  // among those returned.
  TimeSeriesOptions every = settings.series;
  every.exclude.reset();
  every.exclude_file.reset();
  for (const TimeSeriesRow& r : read_time_series(source, every).rows) {
    if (!left_out->excludes(r.line, r.time)) continue;
    const double phase = fold_phase(r.time, settings.period, epoch);
    // Skips the point and its line number together, which keeps excluded and excluded_rows in
    // step.
    if (!std::isfinite(phase)) continue;
    band.excluded.emplace_back(phase, r.mag);
    band.excluded_rows.push_back(r.line);
  }
  return band;
}

// The band is taken by value and emptied by moves, so a caller done with it can move it in. Its
// name and offset are not carried over, and the curve's title, range_end and model stay as they
// were.
void take_single_band(LightCurve& curve, LightCurveBand band, double bin_width) {
  curve.bands.clear();
  curve.observations = std::move(band.observations);
  curve.errors = std::move(band.errors);
  curve.times = std::move(band.times);
  curve.rows = std::move(band.rows);
  curve.excluded = std::move(band.excluded);
  curve.excluded_rows = std::move(band.excluded_rows);
  curve.upper_limits = std::move(band.upper_limits);
  curve.bins = std::move(band.bins);
  curve.copies.clear();
  // A curve against time does not wrap, so it gets no copies.
  if (!curve.time_title.isEmpty()) return;
  const double half = bin_width / 2.0;
  for (const QPointF& p : curve.observations) {
    // Ends at the first phase not below half a bin, NaN included, and so relies on observations in
    // rising phase. With a bin width of 0.1, phase 0.02 is copied to 1.02 and phase 0.05 ends the
    // loop.
    if (!(p.x() < half)) break;
    curve.copies.emplace_back(p.x() + 1.0, p.y());
  }
}

LightCurveBand timed_band(const QString& name, const std::vector<TimeSeriesRow>& rows,
                          const std::vector<TimeSeriesRow>& limits, const Exclusions* left_out) {
  LightCurveBand band;
  band.name = name;
  for (const TimeSeriesRow& r : rows) {
    if (left_out != nullptr && left_out->excludes(r.line, r.time)) {
      band.excluded.emplace_back(r.time, r.mag);
      band.excluded_rows.push_back(r.line);
      continue;
    }
    band.observations.emplace_back(r.time, r.mag);
    // NaN stands in for a missing error, so that errors keeps one entry per observation.
    band.errors.push_back(r.mag_err.value_or(NAN));
    band.times.push_back(r.time);
    band.rows.push_back(r.line);
  }
  for (const TimeSeriesRow& r : limits) band.upper_limits.emplace_back(r.time, r.mag);
  return band;
}

TimedCurve time_series_curve(const std::string& file, const TimeSeriesOptions& options,
                             bool all_bands, const QString& title) {
  TimedCurve out;
  LightCurve& curve = out.curve;
  curve.title = title;
  TimeSeriesOptions keeping = options;
  keeping.keep_fainter_than = true;
  keeping.mixed_bands = all_bands;  // each band drawn apart, in its colour
  // Every row read, those left out drawn hollow where they are.
  const std::shared_ptr<const Exclusions> left_out = exclusions_of(file, options);
  // The exclusions were fetched from the caller's options above; here they are cleared so that the
  // reader returns those rows too, and timed_band sorts them out.
  keeping.exclude.reset();
  keeping.exclude_file.reset();
  // Detrended, the series is drawn as read with the trend over it, which is
  // what the detrending takes out.
  keeping.detrend = {};
  const TimeSeries rows = read_time_series(file, keeping);
  // One trend point per row read, at the row's own time. With all bands drawn there is no single
  // trend to lay over them.
  if (options.detrend.any() && !all_bands) {
    const std::vector<double> level = row_trends(rows.rows, options.detrend);
    for (std::size_t i = 0; i < rows.rows.size(); ++i)
      curve.model.emplace_back(rows.rows[i].time, level[i]);
  }
  out.skipped_count = rows.skipped_count;
  out.first_skipped_line = rows.first_skipped_line;
  out.flagged = rows.flagged;
  const TimeSeriesLayout layout = inspect_time_series(file, options);
  // Columns count from 1, so 0 or a number past the header falls back to the plain word "time".
  const std::size_t time_column = layout.columns.time;
  curve.time_title = time_column >= 1 && time_column <= layout.header.size()
                         ? QString::fromStdString(layout.header[time_column - 1])
                         : QStringLiteral("time");
  // The time system too where the reader knows it: "JD (UTC)", "BTJD =
  // BJD_TDB - 2457000"; the column's name alone when the system says no more.
  const QString system = QString::fromStdString(rows.time_system);
  if (!system.isEmpty() && system != QLatin1String("unknown")) {
    // Avoids naming the scale twice: a column "BTJD" gives way to "BTJD = BJD_TDB - 2457000",
    // while a column "time" becomes "time: JD (UTC)".
    curve.time_title = system.startsWith(curve.time_title, Qt::CaseInsensitive)
                           ? system
                           : curve.time_title + QStringLiteral(": ") + system;
  }
  std::vector<std::string> bands;
  if (all_bands) bands = layout.bands;
  // Also reached with all_bands when the layout lists no band: the rows then go into one band,
  // named after the band asked for or "observations".
  if (bands.empty()) {
    curve.bands.push_back(timed_band(QString::fromStdString(options.band.value_or("observations")),
                                     rows.rows, rows.fainter_than, left_out.get()));
  }
  for (const std::string& b : bands) {
    std::vector<TimeSeriesRow> in, limits;
    for (const TimeSeriesRow& r : rows.rows)
      if (r.band == b) in.push_back(r);
    for (const TimeSeriesRow& r : rows.fainter_than)
      if (r.band == b) limits.push_back(r);
    curve.bands.push_back(timed_band(QString::fromStdString(b), in, limits, left_out.get()));
  }
  return out;
}

}  // namespace tessivar::ui
