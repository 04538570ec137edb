// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "analysis/series/row_source.h"

namespace tessivar {

// How a light curve's slow changes are taken out before a search or a fold,
// per continuous segment (observations with no gap longer than half the
// window, or than a day without a window): a running filter of window days
// centred on each observation, then a least-squares polynomial of degree
// poly. A transit shorter than a third of the window keeps its depth.
struct DetrendOptions {
  std::optional<double> window;  // days
  bool median = false;           // the running median; otherwise Tukey's biweight location
  std::optional<int> poly;       // 0 to max_detrend_poly
  bool any() const { return window.has_value() || poly.has_value(); }
};

inline constexpr int max_detrend_poly = 10;

// The trend at each observation; times in any order, magnitudes finite. A
// window that is not a positive number of days, or a degree out of range, is
// a RunError.
std::vector<double> trend(std::span<const double> time, std::span<const double> mag,
                          const DetrendOptions& options);

// The rows of each band less their band's trend, about the band's median
// magnitude, in their order.
void detrend_rows(std::vector<TimeSeriesRow>& rows, const DetrendOptions& options);

// What detrend_rows() takes out of each row: its band's trend at its time,
// in magnitudes, in the rows' order; empty without a window or degree.
std::vector<double> row_trends(const std::vector<TimeSeriesRow>& rows,
                               const DetrendOptions& options);

// A source's rows all read, detrended, and given in their order.
class DetrendedRows : public RowSource {
 public:
  DetrendedRows(std::unique_ptr<RowSource> rows, const DetrendOptions& options);
  bool next(TimeSeriesRow& row) override;
  long skipped_count() const override { return source_->skipped_count(); }
  long first_skipped_line() const override { return source_->first_skipped_line(); }
  bool from_flux() const override { return source_->from_flux(); }
  void describe(SeriesProvenance& provenance) const override { source_->describe(provenance); }

 private:
  std::unique_ptr<RowSource> source_;
  std::vector<TimeSeriesRow> rows_;
  std::size_t next_ = 0;
};

}  // namespace tessivar
