// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/series/row_source.h"
#include "analysis/series/time_series.h"

namespace tessivar {

// A table's rows grouped by object, objects in order of first appearance,
// and what the reader says of the table.
struct TableGroups {
  std::vector<std::shared_ptr<ObjectRows>> objects;
  SeriesProvenance table;
  long skipped_count = 0;
  long first_skipped_line = 0;
  FlaggedRows flagged;  // rows skipped for their quality flag
  bool header = false;  // the table starts with a header line
};

// Reads file_name with options (an object column set) and groups its rows,
// each row's line moved on by line_offset, and shown_name as the table's
// source. A RunError for a table that cannot be read.
TableGroups read_table_groups(const std::string& file_name, const TimeSeriesOptions& options,
                              const std::string& shown_name, long line_offset = 0);

// The same as read_table_groups(file_name, options, file_name) gives, read
// as pieces on up to threads threads: a large table is cut at line ends, each
// piece read with the table's header before it, and the pieces' groups joined
// in the table's order. Nothing where it cannot be read so (a small table or
// one without a header, quotes that could span a cut, a piece with a fault:
// its message would name the piece's lines) and the caller reads it whole.
std::optional<TableGroups> read_table_groups_in_pieces(const std::string& file_name,
                                                       const TimeSeriesOptions& options,
                                                       unsigned threads);

}  // namespace tessivar
