// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/series_period.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "analysis/data_line.h"
#include "analysis/run_error.h"
#include "analysis/text/fields.h"
#include "analysis/text/name_text.h"
#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

using Json = nlohmann::ordered_json;

// Groups time-series observations by band, hands them to the period search and writes the outcome
// as CSV or JSON. Rows or arrays pass through group_bands() into a Grouper, whose take() settles
// the weights once all observations are in; search_series_periods() then searches views of those
// groups and copies the reader's account of the file into the result. The writers build text in a
// buffer and pass it to a sink in parts, and the string versions are the same writers with a sink
// that appends. Bad input ends in a RunError thrown through fail(). box_model_curve() stands apart
// and turns a transit box into points to draw.
[[noreturn]] void fail(const std::string& text, long line = 0) {
  throw RunError(ErrorNumber::period, text, line);
}

// Observations in groups by band name, groups in the order first met; errors
// kept as given (NaN: none) until take() decides the weights.
class Grouper {
 public:
  explicit Grouper(bool all_bands) : all_bands_(all_bands) {}

  void add(const std::string& band, double time, double mag, double err) {
    // The index is the count of names before this one, so the first band gets 0 and the next new
    // one 1. A band already met leaves both seen_ and names_ as they are. This must come before
    // group(), which looks the band up in seen_ and reads names_.front().
    if (seen_.emplace(band, seen_.size()).second) names_.push_back(band);
    BandData& data = group(band);
    data.time.push_back(time);
    data.mag.push_back(mag);
    data.mag_err.push_back(err);
  }

  // Moves the groups out, so it is called once, after the last add().
  std::vector<BandData> take(const Weighting& weighting) {
    // Without all_bands_ the observations of every band already lie together in group 0, so a
    // second name means magnitudes of different bands were mixed and the group cannot be used.
    if (!all_bands_ && names_.size() > 1)
      fail("the time series holds the bands " + joined(names_, quoted_name) +
           ": choose one band or search all bands together");
    if (groups_.empty()) fail("the time series holds no observations");
    const auto has = [](double e) { return !std::isnan(e); };
    bool any = false;
    for (const BandData& data : groups_)
      any = any || std::any_of(data.mag_err.begin(), data.mag_err.end(), has);
    // One known error anywhere turns weighting on for all bands. Otherwise the error vectors are
    // emptied, which is how equal weights are told to the search; NaN placeholders must not get
    // through.
    if (!any || weighting.unweighted) {
      for (BandData& data : groups_) data.mag_err.clear();
      // The move is written out because returning a member would otherwise copy it.
      return std::move(groups_);
    }
    for (BandData& data : groups_) {
      std::vector<double> known;
      // The known errors are copied out, so that sorting them leaves mag_err in step with time and
      // mag.
      for (const double e : data.mag_err)
        if (has(e)) known.push_back(e);
      if (known.size() == data.mag_err.size()) continue;
      if (known.empty())
        fail("the band \"" + data.name +
             "\" has no magnitude errors beside bands that have them, so its weight cannot be "
             "known: leave it out, or search with equal weights (unweighted)");
      // The median: the middle one, or the mean of the two middle ones.
      std::sort(known.begin(), known.end());
      // For errors 0.01, 0.02, 0.04 and 0.05, half is 2 and the median is (0.02 + 0.04) / 2 =
      // 0.03; for three errors half is 1, the middle one.
      const std::size_t half = known.size() / 2;
      const double median =
          known.size() % 2 == 1 ? known[half] : (known[half - 1] + known[half]) / 2;
      // At least 1 here, since a band with all its errors was passed over above; a fill is thus
      // never reported with 0 rows.
      const std::size_t missing = data.mag_err.size() - known.size();
      for (double& e : data.mag_err)
        if (!has(e)) e = median;
      if (weighting.fills) weighting.fills->push_back({data.name, missing, median});
    }
    return std::move(groups_);
  }

 private:
  // With all_bands_ a band's index in seen_ is also its place in groups_: a new band's index
  // equals groups_.size(), so one emplace_back() is enough. The reference returned holds until the
  // next new group, which may move the vector's storage.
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
  // Written as !(err > 0) so that NaN is refused along with zero and negative values; infinity
  // needs the second test.
  if (!(err > 0) || !std::isfinite(err))
    fail(where + ": the magnitude error " + shortest_number(err) +
             " is not a positive finite number",
         line);
}

}  // namespace

std::vector<BandData> group_bands(std::span<const TimeSeriesRow> rows, bool all_bands,
                                  bool errors_chosen, const Weighting& weighting) {
  Grouper grouper(all_bands);
  for (const TimeSeriesRow& row : rows) {
    // With errors_chosen each row must bring its own error, so the median fill in take() can apply
    // to rows only when no error column was asked for.
    if (row.mag_err) {
      check_error(*row.mag_err, "line " + std::to_string(row.line), row.line);
    } else if (errors_chosen) {
      fail("line " + std::to_string(row.line) + ": the magnitude error is not a number", row.line);
    }
    // NAN is the Grouper's mark for a row without an error.
    grouper.add(row.band, row.time, row.mag, row.mag_err.value_or(NAN));
  }
  return grouper.take(weighting);
}

std::vector<BandData> group_bands(std::span<const double> time, std::span<const double> mag,
                                  std::span<const double> mag_err,
                                  std::span<const std::string> band, bool all_bands,
                                  const Weighting& weighting) {
  const std::size_t n = time.size();
  // An empty mag_err or band stands for a column not given, so it is exempt from the length check.
  // Arrays that are all empty pass here and fail in take().
  if (mag.size() != n || (!mag_err.empty() && mag_err.size() != n) ||
      (!band.empty() && band.size() != n))
    fail("time, mag, mag_err and band must have the same length");
  Grouper grouper(all_bands);
  // A named object that outlives the loop, so that both arms of the choice below are lvalues and
  // name binds without copying a string for each observation.
  static const std::string no_band;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = band.empty() ? no_band : band[i];
    const double err = mag_err.empty() ? NAN : mag_err[i];
    if (!std::isnan(err)) check_error(err, "mag_err[" + std::to_string(i) + "]");
    grouper.add(name, time[i], mag[i], err);
  }
  return grouper.take(weighting);
}

SeriesPeriodResult search_series_periods(const std::string& file_name,
                                         const SeriesPeriodOptions& options) {
  // A copy, so that the caller's options keep their own mixed_bands.
  TimeSeriesOptions reading = options.series;
  reading.mixed_bands = true;  // grouped below: one band, or every band on its own
  const TimeSeries series = read_time_series(file_name, reading);
  SeriesPeriodResult result;
  // Must outlive the call to search_periods(), as the views built below refer to these vectors.
  const std::vector<BandData> bands =
      group_bands(series.rows, options.all_bands, options.series.mag_err_column.has_value(),
                  {options.unweighted, &result.error_fills});
  std::vector<BandSeries> views;
  for (const BandData& b : bands) {
    views.push_back(b.band());
    result.bands.push_back(b.name);
    result.observations += b.time.size();
    // The first band sets the value, since a minimum taken with the initial 0 would stay 0. Bands
    // of 120, 80 and 95 observations give 120, 80, 80.
    result.fewest_in_a_band =
        result.bands.size() == 1 ? b.time.size() : std::min(result.fewest_in_a_band, b.time.size());
  }
  // The first band speaks for all, because take() either empties every error vector or leaves
  // every one complete. There is a first band, as group_bands() throws when there are no
  // observations.
  result.weighted = !bands.front().mag_err.empty();
  result.skipped_count = series.skipped_count;
  result.first_skipped_line = series.first_skipped_line;
  result.flagged = series.flagged;
  result.time_column = series.time_column;
  result.mag_column = series.mag_column;
  result.mag_err_column = series.mag_err_column;
  result.band_column = series.band_column;
  result.time_system = series.time_system;
  result.from_flux = series.from_flux;
  result.zero_point = options.series.zero_point;
  result.clip_sigma = series.provenance.clip_sigma;
  result.clip_model = series.provenance.clip_model;
  result.clipped_lines = series.provenance.clipped_lines;
  result.search = search_periods(views, options.search);
  return result;
}

// Returns the error for the caller to throw or report. The highest frequency gives the shortest
// period: a grid from 0.01 to 2 reads as 0.5 d to 100 d. The grid must hold at least one frequency
// for count - 1 to be an index.
RunError no_peak_error(const FrequencyGrid& grid) {
  return RunError(ErrorNumber::period,
                  "no peak found: the periodogram has no local maximum among its " +
                      std::to_string(grid.count) +
                      (grid.count == 1 ? " grid frequency" : " grid frequencies") + " (periods " +
                      shortest_number(1 / grid.at(grid.count - 1)) + " d to " +
                      shortest_number(1 / grid.f_min) +
                      " d): widen the period range or raise the oversampling");
}

std::string_view method_name(PeriodMethod method) {
  // With no default label, compilers can warn when a new method lacks a name here.
  switch (method) {
    case PeriodMethod::pdm: return "pdm";
    case PeriodMethod::string_length: return "string";
    case PeriodMethod::bls: return "bls";
    case PeriodMethod::lomb_scargle: break;
  }
  return "ls";
}

std::string_view rank_reason_name(RankReason reason) {
  switch (reason) {
    case RankReason::criterion: return "criterion";
    case RankReason::kept: return "kept";
    case RankReason::fundamental: return "fundamental";
    case RankReason::given: return "given";
    case RankReason::alias: return "alias";
    case RankReason::power: break;
  }
  return "power";
}

bool write_period_csv(const PeriodSearch& search, bool periodogram, const TextSink& sink) {
  // A transit search's boxes after the columns every search prints.
  const bool boxes = !periodogram && !search.peaks.empty() && search.peaks.front().box.has_value();
  // The first peak decides whether the box columns are headed, while each row adds them by its own
  // p.box, so header and rows agree when the peaks carry boxes all or none.
  std::string out = periodogram
                        ? "period,frequency,power\n"
                        : std::string(
                              "period,frequency,power,false_alarm,uncertainty,criterion,"
                              "criterion_delta,ranked_by") +
                              (boxes ? ",depth,depth_snr,duration,mid_transit,odd_even_difference,"
                                       "odd_even_sigma\n"
                                     : "\n");
  // Phase dispersion has no false-alarm probability or uncertainty: empty.
  auto number = [&](double v) {
    // A value that is not finite writes nothing; the commas come from the callers, so the column
    // stays in place, empty.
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
      // Tested after a whole row, so a part ends at a line end and may run past sink_chunk by less
      // than one row.
      if (out.size() >= sink_chunk && !flush()) return false;
    }
  } else {
    for (const Peak& p : search.peaks) {
      for (double v : {p.period, p.frequency, p.power, p.false_alarm}) {
        number(v);
        out += ',';
      }
      for (double v : {p.uncertainty, p.criterion, p.criterion_delta}) {
        number(v);
        out += ',';
      }
      out += rank_reason_name(p.ranked_by);
      if (p.box) {
        for (double v : {p.box->depth, p.box->depth_snr, p.box->duration, p.box->mid_transit,
                         p.box->odd_even, p.box->odd_even_sigma}) {
          out += ',';
          number(v);
        }
      }
      out += '\n';
    }
  }
  // Sends what is left, which is an empty part when the last row has just been flushed.
  return flush();
}

bool write_period_json(const SeriesPeriodResult& result, PeriodMethod method, bool periodogram,
                       std::string_view file_name, const TextSink& sink) {
  // An empty name means no such column and becomes null, so the key is present either way.
  const auto column = [](const std::string& name) { return name.empty() ? Json() : Json(name); };
  Json magnitude = {{"column", result.mag_column}};
  if (result.from_flux) {
    magnitude["from_flux"] = true;
    magnitude["zero_point"] = result.zero_point;
    if (result.zero_point == 0.0) magnitude["scale"] = "instrumental magnitude";
  }
  Json fills = Json::array();
  for (const ErrorFill& fill : result.error_fills)
    fills.push_back({{"band", fill.band}, {"rows", fill.rows}, {"median_error", fill.median}});
  Json head = {{"file", file_name},
               {"method", method_name(method)},
               {"bands", result.bands},
               {"weighted", result.weighted}};
  // Where the observations came from; an older reader of this JSON finds its keys as before.
  head["time_column"] = result.time_column;
  head["time_system"] = result.time_system;
  head["magnitude"] = std::move(magnitude);
  head["magnitude_error_column"] = column(result.mag_err_column);
  head["band_column"] = column(result.band_column);
  head["observations"] = result.observations;
  head["skipped_rows"] = result.skipped_count;
  head["errors_filled"] = std::move(fills);
  if (result.clip_sigma != 0) {
    head["clipping"] = {{"sigma", result.clip_sigma},
                        {"model", result.clip_model},
                        {"rows", result.clipped_lines.size()},
                        {"lines", result.clipped_lines}};
  }
  const char* key = periodogram ? "periodogram" : "peaks";
  const std::size_t rows = periodogram ? result.search.power.size() : result.search.peaks.size();
  // Handled apart because the row loop's opening and closing text would spread an empty array over
  // two lines.
  if (rows == 0) {
    head[key] = Json::array();
    // The replace handler puts U+FFFD for bytes that are not valid UTF-8, as a file or band name
    // may hold; the default handler would throw.
    return sink(head.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  }
  // The rows one at a time, as the whole document would indent them, so that
  // a periodogram of 10^8 rows never stands as a tree in memory.
  std::string out = head.dump(2, ' ', false, Json::error_handler_t::replace);
  // Taking off the closing brace leaves the last member open, so that a comma and the rows' key
  // can follow. It relies on the indented dump of a non-empty object.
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
             {"uncertainty", value(p.uncertainty)},
             {"criterion", value(p.criterion)},
             {"criterion_delta", value(p.criterion_delta)},
             {"ranked_by", rank_reason_name(p.ranked_by)}};
      if (p.box) {
        row["depth"] = p.box->depth;
        row["depth_snr"] = value(p.box->depth_snr);
        row["duration"] = p.box->duration;
        row["mid_transit"] = p.box->mid_transit;
        row["odd_even_difference"] = value(p.box->odd_even);
        row["odd_even_sigma"] = value(p.box->odd_even_sigma);
      }
    }
    // The row is dumped as if at the margin and then moved in by four spaces after each line
    // break. Breaks inside strings are escaped in JSON, so only the layout's own are met.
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

// The sink always answers true, so the writer's result carries no news and is dropped.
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

std::vector<std::pair<double, double>> box_model_curve(std::span<const double> phase,
                                                       std::span<const double> mag, double period,
                                                       double epoch, const TransitBox& box) {
  const double width = box.duration / period;
  // The negated comparisons also refuse NaN, and a period of 0, whose width is infinite or NaN,
  // stops here too. A width below 1 means the box can cross one end of the phase range but not
  // both.
  if (!(period > 0) || !std::isfinite(box.depth) || !std::isfinite(box.mid_transit) ||
      !(width > 0) || !(width < 1))
    return {};
  const double cycles = (box.mid_transit - epoch) / period;
  // floor() brings times before the epoch into 0..1 as well: period 2, epoch 10 and mid-transit
  // 12.5 give 1.25 cycles and centre 0.25, while epoch 13 gives -0.25 and centre 0.75.
  const double centre = cycles - std::floor(cycles);
  // Phase distance from the box's centre, across the wrap.
  const auto in_box = [&](double p, double margin = 0.0) {
    // With centre 0.98, phase 0.01 gives d = 0.97, and the shorter way round is 0.03.
    const double d = std::abs(p - std::floor(p) - centre);
    return std::min(d, 1.0 - d) <= width / 2.0 + margin;
  };
  std::vector<double> out;
  for (std::size_t i = 0; i < std::min(phase.size(), mag.size()); ++i)
    if (std::isfinite(mag[i]) && !in_box(phase[i])) out.push_back(mag[i]);
  if (out.empty()) return {};
  const std::size_t half = out.size() / 2;
  // Only the element at half is put in its sorted place, with none larger before it, so for an
  // even count the lower middle value is the largest of the front part. Of 10.3, 10.1, 10.4 and
  // 10.2, level is first 10.3, then (10.3 + 10.2) / 2 = 10.25.
  std::nth_element(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(half), out.end());
  double level = out[half];
  if (out.size() % 2 == 0)
    level =
        (level + *std::max_element(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(half))) /
        2.0;
  const double low = level + box.depth;  // fainter: a larger magnitude
  double begin = centre - width / 2.0, end = centre + width / 2.0;
  std::vector<std::pair<double, double>> curve;
  // Two points at one phase draw each edge as a vertical line.
  const auto step = [&](double from, double to) {
    curve.emplace_back(from, level);
    curve.emplace_back(from, low);
    curve.emplace_back(to, low);
    curve.emplace_back(to, level);
  };
  // The box crosses phase 0 from the left: centre 0.02 and width 0.1 give -0.03 to 0.07, drawn low
  // over 0..0.07 and 0.97..1 with the level between.
  if (begin < 0.0) {
    curve.emplace_back(0.0, low);
    curve.emplace_back(end, low);
    curve.emplace_back(end, level);
    begin += 1.0;
    curve.emplace_back(begin, level);
    curve.emplace_back(begin, low);
    curve.emplace_back(1.0, low);
  } else if (end > 1.0) {
    // The same split from the other side: centre 0.98 and width 0.1 end at 1.03, which becomes
    // 0.03.
    end -= 1.0;
    curve.emplace_back(0.0, low);
    curve.emplace_back(end, low);
    curve.emplace_back(end, level);
    curve.emplace_back(begin, level);
    curve.emplace_back(begin, low);
    curve.emplace_back(1.0, low);
  } else {
    curve.emplace_back(0.0, level);
    step(begin, end);
    curve.emplace_back(1.0, level);
  }
  // The level between, so that a view of other cycles than 0..1 draws it too.
  for (int k = 1; k < 20; ++k) {
    const double p = k / 20.0;
    // The margin keeps a point off an edge despite rounding: for a box from 0.45 to 0.55, the
    // points at 0.45, 0.5 and 0.55 are all left out.
    if (!in_box(p, 1e-9)) curve.emplace_back(p, level);  // never between an edge's two points
  }
  // Only phases are compared, so the sort must be stable: the two points of an edge share a phase,
  // and swapping them would send the line back across the step.
  std::stable_sort(curve.begin(), curve.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return curve;
}

}  // namespace tessivar
