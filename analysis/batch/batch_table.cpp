// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/batch/batch_table.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

using Json = nlohmann::ordered_json;

// Makes the one table of a fold-and-bin batch. bins_table_output has a run produced as CSV, and
// bins_table_rows puts the object and band before each bin or turns it into a JSON line.
// OrderedTable takes such texts by run index and joins them in order under one mutex, whichever
// thread delivers them. It gathers them up to sink_chunk, 1,048,576 bytes, before calling the
// sink, so flush must follow the last put.
constexpr std::size_t sink_chunk = 1 << 20;

// In the order of the CSV's columns, since bins_table_rows pairs keys and fields by position;
// index 2, the count, is read as an integer.
constexpr const char* bin_keys[] = {"phase",     "magnitude", "count", "std_dev",
                                    "std_error", "min",       "max"};

// The fields of one CSV line without quotes, as bins_csv writes them.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    // Empty fields are kept so that positions hold: "a,,b" gives three fields, and "a," gives "a"
    // and an empty one.
    fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

}  // namespace

std::string csv_text_field(std::string_view text) {
  const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!text.empty() && (text.front() == ' ' || text.front() == '\t' ||
                                        text.back() == ' ' || text.back() == '\t'));
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    // An inner quote is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string bins_table_header(TableFormat format) {
  if (format != TableFormat::csv) return {};
  return "object,band,phase,magnitude,count,std_dev,std_error,min,max\n";
}

std::string bins_table_rows(std::string_view bins_csv_text, std::string_view object,
                            std::string_view band, TableFormat format) {
  std::string out;
  std::string_view text = bins_csv_text;
  // The header line of the run's CSV is the table's, written once.
  const std::size_t header_end = text.find('\n');
  // Text without any line end is all header and gives no rows.
  text.remove_prefix(header_end == std::string_view::npos ? text.size() : header_end + 1);
  std::string prefix;
  if (format == TableFormat::csv)
    prefix = csv_text_field(object) + "," + csv_text_field(band) + ",";
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (format == TableFormat::csv) {
      out += prefix;
      out += line;
      out += '\n';
      continue;
    }
    // The per-file JSON writes the doubles the CSV spells (shortest text that
    // reads back the same), so reading them back gives its very numbers.
    const std::vector<std::string_view> fields = split_fields(line);
    Json row = {{"object", object}, {"band", band}};
    for (std::size_t i = 0; i < std::size(bin_keys); ++i) {
      const std::string_view field = i < fields.size() ? fields[i] : std::string_view();
      if (field.empty()) {
        row[bin_keys[i]] = nullptr;
      } else if (i == 2) {
        row[bin_keys[i]] = std::stol(std::string(field));
      } else {
        row[bin_keys[i]] = parse_decimal(field).value_or(0.0);
      }
    }
    // Names come from files and may not be valid UTF-8. With replace, bad bytes become U+FFFD,
    // where the default handler would throw.
    out += row.dump(-1, ' ', false, Json::error_handler_t::replace);
    out += '\n';
  }
  return out;
}

RunOutput bins_table_output(const OutputSettings& settings, const BatchRun& run, TableFormat format,
                            const std::string& directory) {
  OutputSettings csv = settings;
  csv.format = OutputFormat::csv;
  RunOutput result = batch_run_output(csv, run, directory);
  if (!result.error) {
    std::string band = run.band;
    // The periods table's band comes first, then the one the series options kept.
    if (band.empty() && run.fold && run.fold->series.band) band = *run.fold->series.band;
    result.text = bins_table_rows(result.text, run.object, band, format);
  }
  return result;
}

void OrderedTable::put(std::size_t index, std::string text) {
  const std::lock_guard lock(mutex_);
  // Every index from 0 must arrive once, even with empty text, or all later pieces stay in
  // waiting_.
  if (index != next_) {
    waiting_.emplace(index, std::move(text));
    return;
  }
  pending_ += text;
  ++next_;
  // If 1 and 2 wait when 0 arrives, both follow it here and next_ becomes 3; the map's key order
  // makes the first entry the only candidate.
  for (auto it = waiting_.begin(); it != waiting_.end() && it->first == next_;
       it = waiting_.erase(it)) {
    pending_ += it->second;
    ++next_;
  }
  if (pending_.size() >= sink_chunk) {
    if (!fault_) fault_ = sink_(pending_);
    // Cleared after a fault too, so the text does not pile up when nothing more is written.
    pending_.clear();
  }
}

void OrderedTable::flush() {
  const std::lock_guard lock(mutex_);
  if (!pending_.empty() && !fault_) fault_ = sink_(pending_);
  pending_.clear();
}

std::size_t OrderedTable::written() const {
  const std::lock_guard lock(mutex_);
  return next_;
}

std::optional<std::string> OrderedTable::fault() const {
  const std::lock_guard lock(mutex_);
  return fault_;
}

}  // namespace tessivar
