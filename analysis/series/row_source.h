// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analysis/series/provenance.h"

namespace tessivar {

// One row of a time series, as a reader keeps it.
struct TimeSeriesRow {
  double time = 0.0;
  double mag = 0.0;
  std::optional<double> mag_err;  // none without an error column or where it is not a number
  std::string band;               // empty without a band column
  std::string object;             // empty without an object column
  long line = 0;                  // where the row starts in the file
  std::string group{};  // empty without offsets_by; {}: a row made as a list may leave it out
};

// Where a fold's rows come from: a reader of a file, or rows read before. A
// fault is a RunError, raised at the row it concerns.
class RowSource {
 public:
  virtual ~RowSource() = default;
  // The next row kept; false at the end.
  virtual bool next(TimeSeriesRow& row) = 0;
  // Rows left out because their magnitude is not a number; known at the end.
  virtual long skipped_count() const = 0;
  virtual long first_skipped_line() const = 0;  // 0: none skipped
  // Rows left out for their quality flags; known at the end.
  virtual FlaggedRows flagged() const { return {}; }
  // Whether the magnitudes were made from fluxes, for the skipped rows' words.
  virtual bool from_flux() const { return false; }
  // Where the rows come from (file, columns, time system, band), as far as
  // the source knows it.
  virtual void describe(SeriesProvenance&) const {}
};

// One object's rows of a table that holds many.
struct ObjectRows {
  std::string object;
  std::vector<TimeSeriesRow> rows;
  bool banded = false;  // the table has a band column
  // The table's file, columns and time system, for what the runs say of
  // where their rows came from; its band is left to each run.
  SeriesProvenance table;
};

// An object's rows kept again as a reader of a file of that object alone
// keeps them: with a band, only the rows of that band, and the same faults
// when the table has no band column or no row of the object has the band.
// The rows must outlive it.
class ObjectRowSource : public RowSource {
 public:
  ObjectRowSource(const ObjectRows& rows, std::optional<std::string> band);

  bool next(TimeSeriesRow& row) override;
  long skipped_count() const override { return 0; }  // the table's reader counted them
  long first_skipped_line() const override { return 0; }
  bool from_flux() const override { return rows_.table.from_flux; }
  void describe(SeriesProvenance& provenance) const override;

 private:
  const ObjectRows& rows_;
  std::optional<std::string> band_;
  std::size_t next_ = 0;
  bool matched_ = false;
};

}  // namespace tessivar
