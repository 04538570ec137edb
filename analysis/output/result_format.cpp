// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/output/result_format.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/data_line.h"
#include "analysis/text/number_text.h"

namespace tessivar {
namespace {

using Json = nlohmann::ordered_json;  // keys in the order written, not sorted

// NaN stands for an undefined value and adds nothing. The caller writes the commas itself, so the
// field stays empty and later columns keep their places.
void append_number(std::string& out, double x) {
  if (!std::isnan(x)) out += shortest_number(x);
}

// Only NaN is turned into null here; an infinity goes in as a number, which the library also
// writes as null.
Json number_or_null(double x) { return std::isnan(x) ? Json(nullptr) : Json(x); }

// Indented, LF at the end; bytes of a file name that are not UTF-8 become U+FFFD
// rather than failing the whole output.
std::string dumped(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string listing_phase_text(double phase) {
  std::string line = data_line(Cell(phase), Cell());  // "0.010000 \r\n"
  // Cuts the blank, CR and LF that follow the phase when the second cell is empty: the 11
  // characters of the example become the 8 of "0.010000". A change to the line ending in
  // data_line() must be matched here.
  line.resize(line.size() - 3);
  return line;
}

std::string bins_csv(const std::vector<BinStatistics>& bins) {
  std::string out = "phase,magnitude,count,std_dev,std_error,min,max\n";
  for (const BinStatistics& bin : bins) {
    out += listing_phase_text(bin.phase);
    out += ',';
    append_number(out, bin.magnitude);
    out += ',';
    // The count is written even when it is 0, so a bin whose statistics are all NaN gives a row
    // such as "0.010000,,0,,,,".
    out += std::to_string(bin.count);
    for (const double x : {bin.std_dev, bin.std_error, bin.min, bin.max}) {
      out += ',';
      append_number(out, x);
    }
    out += '\n';
  }
  return out;
}

namespace {

Json provenance_json(const SeriesProvenance& s) {
  // An empty name means there is no such column or band: the key stays, with null as its value.
  const auto column = [](const std::string& name) { return name.empty() ? Json() : Json(name); };
  Json magnitude = {{"column", s.mag_column}};
  if (s.from_flux) {
    magnitude["from_flux"] = true;
    magnitude["zero_point"] = s.zero_point;
    // Only a zero point of exactly 0 gets this label; any other value stands without a "scale"
    // key.
    if (s.zero_point == 0.0) magnitude["scale"] = "instrumental magnitude";
  }
  // These keys are present for every series, in this order. The first skipped line is null when no
  // row was skipped, because the number would then point at nothing.
  Json out = {{"source", s.source},
              {"time_column", s.time_column},
              {"time_system", s.time_system},
              {"magnitude", std::move(magnitude)},
              {"magnitude_error_column", column(s.mag_err_column)},
              {"band_column", column(s.band_column)},
              {"band", column(s.band)},
              {"period", s.period},
              {"epoch", s.epoch},
              {"first_time", s.first_time},
              {"last_time", s.last_time},
              {"observations", s.observations},
              {"skipped_rows", s.skipped_count},
              {"first_skipped_line", s.skipped_count == 0 ? Json() : Json(s.first_skipped_line)}};
  // Only where exclusions were given, so that other outputs stay as they were.
  if (!s.exclusions.empty()) out["excluded"] = {{"file", s.exclusions}, {"rows", s.excluded_count}};
  // A sigma of 0 means no clipping, and the key is left out. The row count is taken from the list
  // of lines, so the two agree.
  if (s.clip_sigma != 0) {
    out["clipping"] = {{"sigma", s.clip_sigma},
                       {"model", s.clip_model},
                       {"rows", s.clipped_lines.size()},
                       {"lines", s.clipped_lines}};
  }
  if (!s.offsets_by.empty()) {
    Json groups = Json::array();
    for (const GroupOffset& g : s.offsets) {
      // The reference group carries a null error instead of a number, and "band" appears only for
      // groups that have one.
      Json one = {{"group", g.group},
                  {"offset", g.offset},
                  {"error", g.reference ? Json() : Json(g.error)},
                  {"rows", g.rows},
                  {"reference", g.reference}};
      if (!g.band.empty()) one["band"] = g.band;
      groups.push_back(std::move(one));
    }
    out["offsets"] = {{"column", s.offsets_by}, {"groups", std::move(groups)}};
  }
  return out;
}

}  // namespace

std::string bins_json(const std::vector<BinStatistics>& bins, double range_end,
                      std::string_view file_name, const SeriesProvenance* series) {
  Json list = Json::array();
  for (const BinStatistics& bin : bins) {
    // The phase goes through its listing text and back: 0.30000000000000004 becomes "0.300000" and
    // then 0.3. The parsed result is dereferenced untested, so that text must stay one
    // parse_decimal() can read.
    list.push_back({{"phase", *parse_decimal(listing_phase_text(bin.phase))},
                    {"magnitude", number_or_null(bin.magnitude)},
                    {"count", bin.count},
                    {"std_dev", number_or_null(bin.std_dev)},
                    {"std_error", number_or_null(bin.std_error)},
                    {"min", number_or_null(bin.min)},
                    {"max", number_or_null(bin.max)}});
  }
  // Keys are written in the order they are added, so "series" has to go in between "file" and the
  // list, although the list is built first.
  Json document = {{"range_end", range_end}, {"file", file_name}};
  if (series) document["series"] = provenance_json(*series);
  document["bins"] = std::move(list);
  return dumped(document);
}

std::string observations_csv(std::span<const double> phase, std::span<const double> mag) {
  std::string out = "phase,magnitude\n";
  // Stops at the shorter span: three phases with two magnitudes give two rows.
  for (std::size_t i = 0; i < phase.size() && i < mag.size(); ++i) {
    out += shortest_number(phase[i]);
    out += ',';
    out += shortest_number(mag[i]);
    out += '\n';
  }
  return out;
}

std::string observations_json(std::span<const double> phase, std::span<const double> mag,
                              double range_end, std::string_view file_name,
                              const SeriesProvenance* series) {
  Json list = Json::array();
  for (std::size_t i = 0; i < phase.size() && i < mag.size(); ++i) {
    list.push_back({{"phase", phase[i]}, {"magnitude", mag[i]}});
  }
  Json document = {{"range_end", range_end}, {"file", file_name}};
  if (series) document["series"] = provenance_json(*series);
  document["observations"] = std::move(list);
  return dumped(document);
}

RunObservations run_observations(const PhaseBinAnalysis& analysis) {
  RunObservations out;
  const long n = analysis.observations_read();
  out.phase.reserve(static_cast<std::size_t>(n));
  out.mag.reserve(static_cast<std::size_t>(n));
  // The raw slots count from 1, so the loop includes n and slot 1 lands at index 0 of the vectors.
  for (long j = 1; j <= n; ++j) {
    out.phase.push_back(analysis.raw_phase[j].value());
    out.mag.push_back(analysis.raw_mag[j].value());
  }
  return out;
}

std::string phased_file_text(std::span<const double> phase, std::span<const double> mag) {
  std::string out;
  for (std::size_t i = 0; i < phase.size() && i < mag.size(); ++i) {
    out += shortest_number(phase[i]);
    out += ' ';
    out += shortest_number(mag[i]);
    out += '\n';
  }
  return out;
}

std::string phased_file_name(std::string_view name, std::string_view band) {
  std::string out(name);
  if (!band.empty()) {
    out += '-';
    for (const char c : band) {
      // Without the cast, a platform with signed char would see the bytes of a UTF-8 letter as
      // negative, thus below 0x20, and replace them. Band "g/r" of "star.dat" gives
      // "star.dat-g_r-phased.dat"; slashes in the name itself stay, so it may be a path.
      out += c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '_' : c;
    }
  }
  return out + "-phased.dat";
}

}  // namespace tessivar
