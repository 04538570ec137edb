// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace tessivar {

// The zero point of one group of rows (an observer, a camera, a field)
// against the reference group's, fitted with the model of the series; its
// magnitudes less the offset are on the reference's scale.
struct GroupOffset {
  std::string band;  // the band it was fitted in; "" without bands
  std::string group;
  double offset = 0, error = 0;  // magnitudes; the reference's are 0
  long rows = 0;
  bool reference = false;
};

// Rows skipped for a quality flag other than 0, and the flags' column.
struct FlaggedRows {
  long count = 0;
  long first_line = 0;  // 0: none
  std::string column;   // "" without a quality column
};

// Where a folded series came from, for outputs that say it (JSON, titles).
struct SeriesProvenance {
  std::string source;                                                // the time-series file
  std::string time_column, mag_column, mag_err_column, band_column;  // "" for one not used
  std::string band;         // the band kept; "" for a file without bands
  std::string time_system;  // "BTJD = BJD_TDB - 2457000", "unknown"...
  bool from_flux = false;
  double zero_point = 0.0;  // with from_flux
  double period = 0.0;
  double epoch = 0.0;
  double first_time = 0.0, last_time = 0.0;  // the span of the times kept
  long observations = 0;
  long skipped_count = 0;
  long first_skipped_line = 0;
  FlaggedRows flagged;
  // With exclusions: their file and the rows they left out.
  std::string exclusions;
  long excluded_count = 0;
  // With sigma clipping: K, the model clipped about, and the lines left out.
  double clip_sigma = 0;  // 0: no clipping
  std::string clip_model;
  std::vector<long> clipped_lines;
  std::vector<std::string> clipped_bands, clipped_objects;  // of each line
  // With offsets between groups: the column and each group's zero point.
  std::string offsets_by;
  std::vector<GroupOffset> offsets;
};

}  // namespace tessivar
