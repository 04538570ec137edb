// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/series_period.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "analysis/data_line.h"
#include "analysis/run_error.h"
#include "analysis/text/fields.h"
#include "analysis/text/name_text.h"

namespace tessivar {
namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(const std::string& text, long line = 0) {
  throw RunError(ErrorNumber::period, text, line);
}

// Observations in groups by band name, groups in the order first met.
class Grouper {
 public:
  explicit Grouper(bool all_bands) : all_bands_(all_bands) {}

  void add(const std::string& band, double time, double mag) {
    if (seen_.emplace(band, seen_.size()).second) names_.push_back(band);
    BandData& data = group(band);
    data.time.push_back(time);
    data.mag.push_back(mag);
  }
  void add_error(const std::string& band, double err) { group(band).mag_err.push_back(err); }

  std::vector<BandData> take(bool weighted) {
    if (!all_bands_ && names_.size() > 1)
      fail("the time series holds the bands " + joined(names_, quoted_name) +
           ": choose one band or search all bands together");
    if (groups_.empty()) fail("the time series holds no observations");
    for (BandData& data : groups_)
      if (!weighted) data.mag_err.clear();
    return std::move(groups_);
  }

 private:
  BandData& group(const std::string& band) {
    const std::size_t index = all_bands_ ? seen_.at(band) : 0;
    if (index >= groups_.size()) {
      groups_.emplace_back();
      groups_.back().name = all_bands_ ? band : names_.front();
    }
    return groups_[index];
  }

  bool all_bands_;
  std::map<std::string, std::size_t> seen_;
  std::vector<std::string> names_;
  std::vector<BandData> groups_;
};

void check_error(double err, const std::string& where, long line = 0) {
  if (!(err > 0) || !std::isfinite(err))
    fail(where + ": the magnitude error " + shortest_number(err) +
             " is not a positive finite number",
         line);
}

}  // namespace

std::vector<BandData> group_bands(std::span<const TimeSeriesRow> rows, bool all_bands,
                                  bool errors_chosen) {
  Grouper grouper(all_bands);
  bool every_error = true;
  for (const TimeSeriesRow& row : rows) {
    grouper.add(row.band, row.time, row.mag);
    if (row.mag_err) {
      check_error(*row.mag_err, "line " + std::to_string(row.line), row.line);
      grouper.add_error(row.band, *row.mag_err);
    } else {
      if (errors_chosen)
        fail("line " + std::to_string(row.line) + ": the magnitude error is not a number",
             row.line);
      every_error = false;
    }
  }
  return grouper.take(every_error);
}

std::vector<BandData> group_bands(std::span<const double> time, std::span<const double> mag,
                                  std::span<const double> mag_err,
                                  std::span<const std::string> band, bool all_bands) {
  const std::size_t n = time.size();
  if (mag.size() != n || (!mag_err.empty() && mag_err.size() != n) ||
      (!band.empty() && band.size() != n))
    fail("time, mag, mag_err and band must have the same length");
  Grouper grouper(all_bands);
  static const std::string no_band;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = band.empty() ? no_band : band[i];
    grouper.add(name, time[i], mag[i]);
    if (!mag_err.empty()) {
      check_error(mag_err[i], "mag_err[" + std::to_string(i) + "]");
      grouper.add_error(name, mag_err[i]);
    }
  }
  return grouper.take(!mag_err.empty());
}

SeriesPeriodResult search_series_periods(const std::string& file_name,
                                         const SeriesPeriodOptions& options) {
  const TimeSeries series = read_time_series(file_name, options.series);
  const std::vector<BandData> bands =
      group_bands(series.rows, options.all_bands, options.series.mag_err_column.has_value());
  std::vector<BandSeries> views;
  SeriesPeriodResult result;
  for (const BandData& b : bands) {
    views.push_back(b.band());
    result.bands.push_back(b.name);
    result.observations += b.time.size();
    result.fewest_in_a_band =
        result.bands.size() == 1 ? b.time.size() : std::min(result.fewest_in_a_band, b.time.size());
  }
  result.weighted = !bands.front().mag_err.empty();
  result.skipped_count = series.skipped_count;
  result.first_skipped_line = series.first_skipped_line;
  result.search = search_periods(views, options.search);
  return result;
}

std::string_view method_name(PeriodMethod method) {
  return method == PeriodMethod::pdm ? "pdm" : "ls";
}

bool write_period_csv(const PeriodSearch& search, bool periodogram, const TextSink& sink) {
  std::string out =
      periodogram ? "period,frequency,power\n" : "period,frequency,power,false_alarm,uncertainty\n";
  // Phase dispersion has no false-alarm probability or uncertainty: empty.
  auto number = [&](double v) {
    if (std::isfinite(v)) out += shortest_number(v);
  };
  const auto flush = [&] {
    const bool ok = sink(out);
    out.clear();
    return ok;
  };
  if (periodogram) {
    for (std::size_t i = 0; i < search.power.size(); ++i) {
      const double f = search.grid.at(i);
      number(1 / f);
      out += ',';
      number(f);
      out += ',';
      number(search.power[i]);
      out += '\n';
      if (out.size() >= sink_chunk && !flush()) return false;
    }
  } else {
    for (const Peak& p : search.peaks) {
      for (double v : {p.period, p.frequency, p.power, p.false_alarm}) {
        number(v);
        out += ',';
      }
      number(p.uncertainty);
      out += '\n';
    }
  }
  return flush();
}

bool write_period_json(const SeriesPeriodResult& result, PeriodMethod method, bool periodogram,
                       std::string_view file_name, const TextSink& sink) {
  Json head = {{"file", file_name},
               {"method", method_name(method)},
               {"bands", result.bands},
               {"weighted", result.weighted}};
  const char* key = periodogram ? "periodogram" : "peaks";
  const std::size_t rows = periodogram ? result.search.power.size() : result.search.peaks.size();
  if (rows == 0) {
    head[key] = Json::array();
    return sink(head.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  }
  // The rows one at a time, as the whole document would indent them, so that
  // a periodogram of 10^8 rows never stands as a tree in memory.
  std::string out = head.dump(2, ' ', false, Json::error_handler_t::replace);
  out.resize(out.size() - 2);  // the closing "\n}"
  out += ",\n  \"";
  out += key;
  out += "\": [\n";
  for (std::size_t i = 0; i < rows; ++i) {
    Json row;
    if (periodogram) {
      const double frequency = result.search.grid.at(i);
      row = {
          {"period", 1 / frequency}, {"frequency", frequency}, {"power", result.search.power[i]}};
    } else {
      // Phase dispersion has neither a false-alarm probability nor an
      // uncertainty: null.
      auto value = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
      const Peak& p = result.search.peaks[i];
      row = {{"period", p.period},
             {"frequency", p.frequency},
             {"power", p.power},
             {"false_alarm", value(p.false_alarm)},
             {"uncertainty", value(p.uncertainty)}};
    }
    std::string text = row.dump(2);
    out += "    ";
    for (const char c : text) {
      out += c;
      if (c == '\n') out += "    ";
    }
    out += i + 1 < rows ? ",\n" : "\n";
    if (out.size() >= sink_chunk) {
      if (!sink(out)) return false;
      out.clear();
    }
  }
  out += "  ]\n}\n";
  return sink(out);
}

std::string period_csv(const PeriodSearch& search, bool periodogram) {
  std::string text;
  write_period_csv(search, periodogram, [&](std::string_view part) {
    text += part;
    return true;
  });
  return text;
}

std::string period_json(const SeriesPeriodResult& result, PeriodMethod method, bool periodogram,
                        std::string_view file_name) {
  std::string text;
  write_period_json(result, method, periodogram, file_name, [&](std::string_view part) {
    text += part;
    return true;
  });
  return text;
}

}  // namespace tessivar
