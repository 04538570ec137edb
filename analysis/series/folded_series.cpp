// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/folded_series.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/data_line.h"
#include "analysis/run_error.h"
#include "analysis/series/fold.h"

namespace tessivar {

namespace {

// A fold's clipping and offsets take the model at the fold's own period.
TimeSeriesOptions at_fold_period(const FoldSettings& settings) {
  // Works on a copy, so the caller's settings stay as given.
  TimeSeriesOptions options = settings.series;
  // A model period the caller chose wins and keeps its own epoch: the two are replaced together or
  // not at all.
  if (!options.model_period) {
    options.model_period = settings.period;
    // May still be empty: the default epoch is only known once at_end() has read a row.
    options.model_epoch = settings.epoch;
  }
  return options;
}

std::unique_ptr<RowSource> series_rows(const std::string& file_name, const FoldSettings& settings) {
  auto reader = std::make_unique<TimeSeriesReader>(file_name, at_fold_period(settings));
  // Without detrending the reader itself is the row source; otherwise DetrendedRows takes
  // ownership of it and stands in its place.
  if (!settings.series.detrend.any()) return reader;
  return std::make_unique<DetrendedRows>(std::move(reader), settings.series.detrend);
}

}  // namespace

// The row source is built before the other constructor checks the period, so an error thrown while
// building it comes first.
FoldedSeriesSource::FoldedSeriesSource(const std::string& file_name, const FoldSettings& settings)
    : FoldedSeriesSource(series_rows(file_name, settings), settings) {}

FoldedSeriesSource::FoldedSeriesSource(std::unique_ptr<RowSource> rows,
                                       const FoldSettings& settings)
    : rows_(std::move(rows)), settings_(settings) {
  if (!valid_period(settings_.period)) {
    throw RunError(ErrorNumber::field, "the period " + shortest_number(settings_.period) +
                                           " is not a number of days above 0");
  }
}

// Reads one row ahead and holds it in row_. The order for each observation is at_end(),
// read_phase(), read_magnitude().
bool FoldedSeriesSource::at_end() {
  // A repeated call must not read past a row that is still waiting.
  if (have_row_) return false;
  if (!rows_->next(row_)) {
    // A series without a single kept row is an error, not an empty fold; the message joins the
    // skipped and flagged reasons with "; ".
    if (kept_ == 0) {
      std::string why = skipped_rows_warning(rows_->skipped_count(), rows_->first_skipped_line(),
                                             rows_->from_flux());
      const std::string flagged =
          flagged_rows_warning(rows_->flagged(), "--keep-flagged (keep_flagged=True in Python)");
      if (!flagged.empty()) why += (why.empty() ? "" : "; ") + flagged;
      throw RunError(ErrorNumber::field,
                     "no observation to fold: " +
                         (why.empty() ? std::string("the file holds no data rows") : why));
    }
    return true;
  }
  // The default epoch is the first row delivered, not the earliest. Times 12.5 then 10.0 give
  // epoch 12.5 and first_time_ 10.0; with period 4 the second row has x = -0.625 and phase 0.375.
  if (kept_++ == 0) {
    epoch_ = settings_.epoch.value_or(row_.time);
    first_time_ = last_time_ = row_.time;
  }
  // Rows need not come in time order, so both ends are tracked on each row.
  first_time_ = std::min(first_time_, row_.time);
  last_time_ = std::max(last_time_, row_.time);
  have_row_ = true;
  return false;
}

SeriesProvenance FoldedSeriesSource::provenance() const {
  SeriesProvenance p;
  // Must come first: the fold's own values below replace what the row source filled in.
  rows_->describe(p);
  if (settings_.series.band) p.band = *settings_.series.band;
  p.period = settings_.period;
  p.epoch = epoch_;
  p.first_time = first_time_;
  p.last_time = last_time_;
  p.observations = kept_;
  p.skipped_count = rows_->skipped_count();
  p.first_skipped_line = rows_->first_skipped_line();
  p.flagged = rows_->flagged();
  return p;
}

// Leaves the row in place; only read_magnitude() releases it.
double FoldedSeriesSource::read_phase() {
  const double phase = fold_phase(row_.time, settings_.period, epoch_);
  // The period is already checked, so NaN means x was not finite: a difference of 1e10 days over a
  // period of 1e-300 overflows, for example.
  if (std::isnan(phase)) {
    throw RunError(ErrorNumber::overflow,
                   "line " + std::to_string(row_.line) + ": the time " +
                       shortest_number(row_.time) + " is too far from the epoch " +
                       shortest_number(epoch_) + " to fold with the period " +
                       shortest_number(settings_.period),
                   row_.line);
  }
  return phase;
}

double FoldedSeriesSource::read_magnitude() {
  // Lets at_end() fetch the next row. row_ keeps its contents until then, which fold_all relies on
  // when it reads row() afterwards.
  have_row_ = false;
  return row_.mag;
}

namespace {

// keep_going, when given, is asked every few thousand observations.
std::optional<FoldedSeries> fold_all(FoldedSeriesSource& source,
                                     const std::function<bool(std::size_t)>& keep_going) {
  FoldedSeries series;
  while (!source.at_end()) {
    series.phase.push_back(source.read_phase());
    series.mag.push_back(source.read_magnitude());
    const TimeSeriesRow& row = source.row();
    series.time.push_back(row.time);
    // A missing error becomes NaN so that the vectors stay equal in length and share one index.
    series.mag_err.push_back(row.mag_err.value_or(std::nan("")));
    series.band.push_back(row.band);
    series.line.push_back(row.line);
    // Asked at 4096, 8192 and so on, never for a shorter series; a refusal discards the partial
    // fold.
    if (keep_going && series.phase.size() % 4096 == 0 && !keep_going(series.phase.size()))
      return std::nullopt;
  }
  // Taken after the loop, because the epoch is set by the first row and the counts and time range
  // are final only at the end.
  series.epoch = source.epoch();
  series.skipped_count = source.skipped_count();
  series.first_skipped_line = source.first_skipped_line();
  series.first_time = source.first_time();
  series.last_time = source.last_time();
  series.provenance = source.provenance();
  series.time_system = series.provenance.time_system;
  series.from_flux = series.provenance.from_flux;
  return series;
}

}  // namespace

FoldedSeries fold_time_series(const std::string& file_name, const FoldSettings& settings) {
  FoldedSeriesSource source(file_name, settings);
  // With an empty keep_going, fold_all has no path to nullopt, so the result can be dereferenced.
  return *fold_all(source, {});
}

std::optional<FoldedSeries> fold_time_series(const std::string& file_name,
                                             const FoldSettings& settings,
                                             const std::function<bool(std::size_t)>& keep_going) {
  FoldedSeriesSource source(file_name, settings);
  return fold_all(source, keep_going);
}

std::optional<double> first_observation_time(const std::string& file_name,
                                             const TimeSeriesOptions& options) {
  TimeSeriesOptions every_band = options;
  // The band choice is dropped and mixed bands allowed, so a band filter does not decide which row
  // comes first.
  every_band.band.reset();
  every_band.mixed_bands = true;
  TimeSeriesReader reader(file_name, every_band);
  TimeSeriesRow row;
  // Unlike a fold, a series with no usable row gives nullopt here instead of the "no observation
  // to fold" error.
  if (!reader.next(row)) return std::nullopt;
  return row.time;
}

// Takes ownership of the rows and folds them as they come: the detrending and model period in
// settings.series are not applied on this path.
FoldedSeries fold_rows(std::unique_ptr<RowSource> rows, const FoldSettings& settings) {
  FoldedSeriesSource source(std::move(rows), settings);
  return *fold_all(source, {});
}

// Tells the host the skipped rows once the run has read the whole series.
class FoldedSeriesHost::Source : public FoldedSeriesSource {
 public:
  Source(FoldedSeriesHost& host, const std::string& file_name)
      : FoldedSeriesSource(file_name, host.settings_), host_(host) {}
  Source(FoldedSeriesHost& host, std::unique_ptr<RowSource> rows)
      : FoldedSeriesSource(std::move(rows), host.settings_), host_(host) {}

  bool at_end() override {
    // The host is updated only at the true end, so a run that stops early or throws leaves it with
    // the cleared values from open_observations().
    if (!FoldedSeriesSource::at_end()) return false;
    host_.skipped_count_ = skipped_count();
    host_.first_skipped_line_ = first_skipped_line();
    host_.provenance_ = provenance();
    return true;
  }

 private:
  // A reference, so the host must outlive each source it opens.
  FoldedSeriesHost& host_;
};

std::unique_ptr<ObservationSource> FoldedSeriesHost::open_observations() {
  // Clears the previous run's results before a new source is opened.
  skipped_count_ = 0;
  first_skipped_line_ = 0;
  provenance_.reset();
  if (open_rows_) return std::make_unique<Source>(*this, open_rows_());
  return std::make_unique<Source>(*this, file_name_text());
}

}  // namespace tessivar
