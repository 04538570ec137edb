// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/batch/batch.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <utility>

#include "analysis/data_line.h"
#include "analysis/series/fold.h"
#include "analysis/text/name_text.h"
#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A periods table is a small CSV of text and numbers; the time-series reader
// is built for numeric rows at bounded memory, so the table has its own split.
class PeriodsParser {
 public:
  PeriodsParser(std::string name, std::string text)
      : name_(std::move(name)), text_(std::move(text)) {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  // The next record's fields, skipping blank and comment lines; false at the end.
  bool next(std::vector<std::string>& fields) {
    for (;;) {
      if (pos_ >= text_.size()) return false;
      record_line_ = line_;
      const std::size_t end = text_.find_first_of("\r\n", pos_);
      const std::string_view rest = trimmed(std::string_view(text_).substr(
          pos_, end == std::string::npos ? std::string::npos : end - pos_));
      if (rest.empty() || rest.front() == '#') {
        skip_line_end(end);
        continue;
      }
      split(fields);
      return true;
    }
  }

  long record_line() const { return record_line_; }
  [[noreturn]] void fail(long line, const std::string& what) const {
    throw RunError(ErrorNumber::field, "periods table " + quoted_name(name_) + ", line " +
                                           std::to_string(line) + ": " + what);
  }

 private:
  void skip_line_end(std::size_t end) {
    if (end == std::string::npos) {
      pos_ = text_.size();
      return;
    }
    pos_ = end + (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
    ++line_;
  }

  void split(std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false;
    bool was_quoted = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (quoted) {
        if (c == '"') {
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            field += '"';
            pos_ += 2;
            continue;
          }
          quoted = false;
          ++pos_;
          continue;
        }
        if (c == '\n' || (c == '\r' && !(pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n'))) {
          ++line_;
        }
        field += c;
        ++pos_;
        continue;
      }
      if (c == '\r' || c == '\n') break;
      if (c == ',') {
        fields.push_back(was_quoted ? field : std::string(trimmed(field)));
        field.clear();
        was_quoted = false;
        ++pos_;
        continue;
      }
      if (c == '"' && trimmed(field).empty()) {
        field.clear();
        quoted = was_quoted = true;
        ++pos_;
        continue;
      }
      if (was_quoted && c != ' ' && c != '\t') fail(record_line_, "text after a closing quote");
      field += c;
      ++pos_;
    }
    if (quoted) fail(record_line_, "a quoted field is not closed");
    fields.push_back(was_quoted ? field : std::string(trimmed(field)));
    skip_line_end(pos_ < text_.size() ? pos_ : std::string::npos);
  }

  std::string name_;
  std::string text_;
  std::size_t pos_ = 0;
  long line_ = 1;
  long record_line_ = 0;
};

std::string read_whole(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) {
    throw RunError(ErrorNumber::file, "cannot open periods table " + quoted_name(file_name) + ": " +
                                          system_reason(errno != 0 ? errno : ENOENT));
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw RunError(ErrorNumber::file, "cannot read periods table " + quoted_name(file_name));
  }
  return text;
}

}  // namespace

std::vector<PeriodEntry> read_periods_table(const std::string& file_name) {
  PeriodsParser parser(file_name, read_whole(file_name));
  std::vector<std::string> fields;
  if (!parser.next(fields)) parser.fail(1, "no header row (object,period[,epoch][,band])");
  std::size_t object = 0, period = 0, epoch = 0, band = 0;  // 1-based, 0: absent
  for (std::size_t c = 0; c < fields.size(); ++c) {
    const std::string name = lowered(fields[c]);
    std::size_t* column = name == "object"   ? &object
                          : name == "period" ? &period
                          : name == "epoch"  ? &epoch
                          : name == "band"   ? &band
                                             : nullptr;
    if (column && *column == 0) *column = c + 1;
  }
  if (object == 0 || period == 0) {
    parser.fail(parser.record_line(),
                "the header must name the columns object and period (and may name epoch and band)");
  }
  const std::size_t needed = std::max(object, period);
  std::vector<PeriodEntry> entries;
  while (parser.next(fields)) {
    const long line = parser.record_line();
    if (fields.size() < needed) {
      parser.fail(line,
                  std::to_string(fields.size()) + " fields, too few for the object and period");
    }
    PeriodEntry entry;
    entry.line = line;
    entry.object = fields[object - 1];
    if (entry.object.empty()) parser.fail(line, "the object is empty");
    const auto value = parse_decimal(fields[period - 1]);
    if (!value || !valid_period(*value)) {
      parser.fail(line, "the period " + quoted_name(fields[period - 1]) +
                            " is not a number of days above 0");
    }
    entry.period = *value;
    if (epoch != 0 && epoch <= fields.size() && !fields[epoch - 1].empty()) {
      const auto time = parse_decimal(fields[epoch - 1]);
      if (!time || !std::isfinite(*time)) {
        parser.fail(line, "the epoch " + quoted_name(fields[epoch - 1]) + " is not a number");
      }
      entry.epoch = *time;
    }
    if (band != 0 && band <= fields.size()) entry.band = fields[band - 1];
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string object_name(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::size_t dot = path.find_last_of('.');
  // ".hidden" has no extension to drop.
  if (dot != std::string_view::npos && dot != 0) path = path.substr(0, dot);
  return std::string(path);
}

std::string output_file_name(std::string_view object, std::string_view band, OutputFormat format) {
  std::string name(object);
  if (!band.empty()) {
    name += '-';
    name += band;
  }
  const bool bad = name.empty() || name == "." || name == ".." ||
                   std::any_of(name.begin(), name.end(), [](char c) {
                     return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                   });
  if (bad) {
    throw RunError(ErrorNumber::file, "the object " + quoted_name(object) +
                                          (band.empty() ? "" : " in band " + quoted_name(band)) +
                                          " cannot name a file in the output folder");
  }
  name += '.';
  name += output_extension(format);
  return name;
}

GroupedSeries group_time_series(const std::string& file_name, const TimeSeriesOptions& options,
                                const std::string& object_column) {
  TimeSeriesOptions grouped = options;
  grouped.object_column = object_column;
  TimeSeriesReader reader(file_name, grouped);
  std::vector<std::shared_ptr<ObjectRows>> objects;
  std::unordered_map<std::string, std::size_t> index;
  TimeSeriesRow row;
  while (reader.next(row)) {
    auto [at, added] = index.try_emplace(row.object, objects.size());
    if (added) {
      objects.push_back(std::make_shared<ObjectRows>());
      objects.back()->object = row.object;
      objects.back()->banded = reader.columns().band != 0;
    }
    objects[at->second]->rows.push_back(row);
  }
  GroupedSeries series;
  series.objects.assign(objects.begin(), objects.end());
  series.skipped_count = reader.skipped_count();
  series.first_skipped_line = reader.first_skipped_line();
  return series;
}

BatchPlan plan_batch(const std::vector<std::string>& inputs, const BatchSettings& settings) {
  BatchPlan plan;
  std::unordered_multimap<std::string, const PeriodEntry*> periods;
  if (settings.periods) {
    for (const PeriodEntry& entry : *settings.periods) periods.emplace(entry.object, &entry);
  }
  std::unordered_map<std::string, std::string> written;  // output name -> input
  const bool table_bands =
      settings.periods && std::any_of(settings.periods->begin(), settings.periods->end(),
                                      [](const PeriodEntry& entry) { return !entry.band.empty(); });

  const auto add = [&](const std::string& input, const std::string& object, const std::string& band,
                       std::optional<FoldSettings> fold,
                       const std::shared_ptr<const ObjectRows>& rows) {
    BatchRun run;
    run.input = input;
    run.object = object;
    run.band = band;
    try {
      run.output = output_file_name(object, band, settings.format);
    } catch (const RunError& error) {
      plan.failed.push_back({input, error.what(), static_cast<int>(error.number())});
      return;
    }
    const auto [at, added] = written.try_emplace(run.output, input);
    if (!added) {
      plan.failed.push_back({input,
                             "the output " + quoted_name(run.output) + " is already that of " +
                                 quoted_name(at->second) + ": object " + quoted_name(object) +
                                 " is not run twice",
                             static_cast<int>(ErrorNumber::file)});
      return;
    }
    run.fold = std::move(fold);
    run.rows = rows;
    plan.runs.push_back(std::move(run));
  };

  const auto add_object = [&](const std::string& input, const std::string& object,
                              const std::shared_ptr<const ObjectRows>& rows) {
    if (!settings.periods) {
      add(input, object, "", settings.fold, rows);
      return;
    }
    auto [first, last] = periods.equal_range(object);
    if (first == last) {
      plan.skipped.push_back(
          {input, "no row for the object " + quoted_name(object) + " in the periods table", 0});
      return;
    }
    std::vector<const PeriodEntry*> entries;
    for (auto it = first; it != last; ++it) entries.push_back(it->second);
    std::sort(entries.begin(), entries.end(),
              [](const PeriodEntry* a, const PeriodEntry* b) { return a->line < b->line; });
    for (const PeriodEntry* entry : entries) {
      FoldSettings fold = settings.fold.value_or(FoldSettings{});
      fold.period = entry->period;
      if (entry->epoch) fold.epoch = entry->epoch;
      if (!entry->band.empty() && !rows) fold.series.band = entry->band;
      add(input, object, entry->band, std::move(fold), rows);
    }
  };

  for (const std::string& input : inputs) {
    if (!settings.group_by) {
      add_object(input, object_name(input), nullptr);
      continue;
    }
    if (!settings.fold && !settings.periods) {
      plan.failed.push_back({input,
                             "a grouped table is a time series: give a period or a periods table",
                             static_cast<int>(ErrorNumber::field)});
      continue;
    }
    TimeSeriesOptions series = settings.fold ? settings.fold->series : TimeSeriesOptions{};
    // Where the periods table names bands, each run keeps its own band.
    if (table_bands) series.band.reset();
    GroupedSeries grouped;
    try {
      grouped = group_time_series(input, series, *settings.group_by);
    } catch (const RunError& error) {
      plan.failed.push_back({input, error.what(), static_cast<int>(error.number())});
      continue;
    }
    const std::string warning =
        skipped_rows_warning(grouped.skipped_count, grouped.first_skipped_line);
    if (!warning.empty()) plan.warnings.push_back({input, warning, 0});
    for (const auto& rows : grouped.objects) add_object(input, rows->object, rows);
  }
  return plan;
}

RunOutput batch_run_output(const OutputSettings& settings, const BatchRun& run,
                           const std::string& directory) {
  if (!run.rows) {
    if (directory.empty() || run.input.starts_with('/')) {
      return run_output(settings, run.input, run.fold);
    }
    return run_output(settings, directory + "/" + run.input, run.fold, run.input);
  }

  // An object's rows: kept as the reader would keep them from a file of that
  // object alone, then folded as the run folds a time series. The periods
  // table's band replaces the series' own, as it does for a file.
  const FoldSettings fold = run.fold.value_or(FoldSettings{});
  std::optional<std::string> band = fold.series.band;
  if (!run.band.empty()) band = run.band;
  const std::shared_ptr<const ObjectRows> rows = run.rows;
  return run_output(settings, run.input, fold,
                    [rows, band] { return std::make_unique<ObjectRowSource>(*rows, band); });
}

}  // namespace tessivar
