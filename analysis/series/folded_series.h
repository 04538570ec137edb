// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/compute_run.h"
#include "analysis/observation_source.h"
#include "analysis/series/provenance.h"
#include "analysis/series/row_source.h"
#include "analysis/series/time_series.h"

namespace tessivar {

// How a time series becomes phased observations.
struct FoldSettings {
  TimeSeriesOptions series;
  double period = 1.0;          // days; valid_period() must hold
  std::optional<double> epoch;  // default: the time of the first observation kept
};

// A time series read and folded as it streams: each kept row becomes the pair
// (fold_phase(time), magnitude), in order, so a compute run reads it exactly
// as it would read a phased file holding those doubles, at the reader's
// bounded memory. Reader faults surface as the run reads; a series with no
// observation kept is an error, and so is a time so far from the epoch that
// its cycle count is not finite.
class FoldedSeriesSource : public ObservationSource {
 public:
  // The rows of the time series in file_name, read with settings.series.
  FoldedSeriesSource(const std::string& file_name, const FoldSettings& settings);
  // Rows from elsewhere (settings.series is not used).
  FoldedSeriesSource(std::unique_ptr<RowSource> rows, const FoldSettings& settings);

  bool at_end() override;
  double read_phase() override;
  double read_magnitude() override;

  // Known once at_end() has said true.
  long skipped_count() const { return rows_->skipped_count(); }
  long first_skipped_line() const { return rows_->first_skipped_line(); }
  double epoch() const { return epoch_; }  // valid after the first row
  // The row the last read_magnitude() finished, for what a fold keeps besides the pair.
  const TimeSeriesRow& row() const { return row_; }
  // The earliest and the latest time kept, as the rows give them.
  double first_time() const { return first_time_; }
  double last_time() const { return last_time_; }
  // Known once at_end() has said true.
  SeriesProvenance provenance() const;

 private:
  std::unique_ptr<RowSource> rows_;
  FoldSettings settings_;
  TimeSeriesRow row_;
  bool have_row_ = false;
  long kept_ = 0;
  double epoch_ = 0.0;
  double first_time_ = 0.0;
  double last_time_ = 0.0;
};

// The folded observations at once: for the fold command, the window's fold
// dialog and the Python module.
struct FoldedSeries {
  std::vector<double> phase;
  std::vector<double> mag;
  // Per observation besides the pair: its time, error (NaN: none), band and line.
  std::vector<double> time;
  std::vector<double> mag_err;
  std::vector<std::string> band;
  std::vector<long> line;
  double epoch = 0.0;  // the epoch used
  long skipped_count = 0;
  long first_skipped_line = 0;
  double first_time = 0.0, last_time = 0.0;  // the span of the times kept
  std::string time_system;                   // as TimeSeriesReader::time_system() says it
  bool from_flux = false;
  SeriesProvenance provenance;
};

// keep_going, when given, is asked every few thousand observations with the
// count so far; false stops the fold and gives nullopt.
FoldedSeries fold_time_series(const std::string& file_name, const FoldSettings& settings);
std::optional<FoldedSeries> fold_time_series(const std::string& file_name,
                                             const FoldSettings& settings,
                                             const std::function<bool(std::size_t)>& keep_going);
// The time of the file's first observation of any band, the epoch of a fold
// of each band on its own when none is given, so that the bands' phases
// agree; nullopt when no row is kept (each band's fold then says why).
std::optional<double> first_observation_time(const std::string& file_name,
                                             const TimeSeriesOptions& options);
// The same over rows from elsewhere (settings.series is not used).
FoldedSeries fold_rows(std::unique_ptr<RowSource> rows, const FoldSettings& settings);

// Opens the rows a run folds, once per run.
using RowOpener = std::function<std::unique_ptr<RowSource>()>;

// A host whose runs read the time series its inner host names (file_name_text()),
// or the rows open_rows gives when set, and fold it; everything else goes to
// the inner host. After a run that read the whole series, the skipped rows are
// known for the warning.
class FoldedSeriesHost : public ComputeHost {
 public:
  FoldedSeriesHost(ComputeHost& inner, FoldSettings settings, RowOpener open_rows = {})
      : inner_(inner), settings_(std::move(settings)), open_rows_(std::move(open_rows)) {}

  std::string file_name_text() const override { return inner_.file_name_text(); }
  std::string range_text() const override { return inner_.range_text(); }
  void set_echo_text(std::string_view text) override { inner_.set_echo_text(text); }
  std::string listing_text() const override { return inner_.listing_text(); }
  void set_listing_text(std::string_view text) override { inner_.set_listing_text(text); }
  void set_pointer(Pointer pointer) override { inner_.set_pointer(pointer); }
  std::unique_ptr<ObservationSource> open_observations() override;

  // The last run's skipped rows; 0 when it did not get to the end of the series.
  long skipped_count() const { return skipped_count_; }
  long first_skipped_line() const { return first_skipped_line_; }
  // Where the last run's series came from, once it read the whole series.
  const std::optional<SeriesProvenance>& provenance() const { return provenance_; }

 private:
  class Source;
  ComputeHost& inner_;
  FoldSettings settings_;
  RowOpener open_rows_;
  long skipped_count_ = 0;
  long first_skipped_line_ = 0;
  std::optional<SeriesProvenance> provenance_;
};

}  // namespace tessivar
