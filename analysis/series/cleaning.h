// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "analysis/series/exclusions.h"
#include "analysis/series/provenance.h"

namespace tessivar {

struct TimeSeriesOptions;

// What a model of a whole series does to its rows before anything reads
// them: the outliers sigma clipping leaves out, by line, and the zero point of
// each group of rows (observer, camera, field) taken off its magnitudes.
struct Cleaning {
  Exclusions clipped;  // lines only
  // The band and object of each clipped line, in its order, so that one
  // object's or band's account of a table lists its own.
  std::vector<std::string> clipped_bands, clipped_objects;
  std::vector<GroupOffset> offsets;  // empty without groups
  std::string model;                 // what it clipped about, for outputs
  double offset_of(const std::string& band, const std::string& group) const;
};

// Makes a Cleaning from a series' rows. The fit it needs lies above this
// area (analysis/fourier/clipping.h), so a host that offers clipping or
// offsets puts one in the reading options and a reader opening the series
// asks it, once, for the rows the other options keep.
class Cleaner {
 public:
  virtual ~Cleaner() = default;
  // options keep every other setting; reading with them gives the raw rows.
  virtual Cleaning clean(const std::string& file_name, const TimeSeriesOptions& options) const = 0;
};

}  // namespace tessivar
