// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/batch/batch.h"
#include "analysis/output/run_output.h"

namespace tessivar {

// One table for a whole batch: a CSV with a header line, or JSON lines (one
// object a line, no header). Lines end in LF.
enum class TableFormat { csv, json_lines };

// A text field of a CSV table: as it is, or double-quoted ("" for a quote)
// when it holds a comma, a quote or a line end, or starts or ends with a blank.
std::string csv_text_field(std::string_view text);

// "object,band,phase,magnitude,count,std_dev,std_error,min,max\n" (CSV only).
std::string bins_table_header(TableFormat format);

// The rows of one run's bins in the table: each data row of bins_csv's text
// after the run's object and band. In JSON lines, an object a bin with the
// keys object, band and the per-file JSON's bin keys, numbers as it writes
// them, an empty field as null.
std::string bins_table_rows(std::string_view bins_csv_text, std::string_view object,
                            std::string_view band, TableFormat format);

// A run's rows of a bins table: the run in CSV (settings' format aside), its
// bins after the object and the band it kept. text holds the rows.
RunOutput bins_table_output(const OutputSettings& settings, const BatchRun& run, TableFormat format,
                            const std::string& directory = {});

// Pieces of a table that arrive in any order, from any thread, written to
// sink in the order of their index as soon as every earlier one is there.
// Memory holds only the pieces waiting on a slower earlier one.
class OrderedTable {
 public:
  // sink writes text and returns the fault ("cannot write ...: ...") when it
  // could not; after a fault nothing more is written.
  using Sink = std::function<std::optional<std::string>(const std::string& text)>;
  explicit OrderedTable(Sink sink) : sink_(std::move(sink)) {}

  // The piece of run index (empty for a run that gave no rows).
  void put(std::size_t index, std::string text);

  // Writes what is held back; call once every piece is in.
  void flush();

  std::size_t written() const;               // how many leading pieces went to the sink
  std::optional<std::string> fault() const;  // the sink's first fault

 private:
  Sink sink_;
  mutable std::mutex mutex_;
  std::size_t next_ = 0;
  std::map<std::size_t, std::string> waiting_;
  std::string pending_;  // written in pieces of some size: fewer system calls
  std::optional<std::string> fault_;
};

}  // namespace tessivar
