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

void append_number(std::string& out, double x) {
  if (!std::isnan(x)) out += shortest_number(x);
}

Json number_or_null(double x) { return std::isnan(x) ? Json(nullptr) : Json(x); }

// Indented, LF at the end; bytes of a file name that are not UTF-8 become U+FFFD
// rather than failing the whole output.
std::string dumped(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string listing_phase_text(double phase) {
  std::string line = data_line(Cell(phase), Cell());  // "0.010000 \r\n"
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
    out += std::to_string(bin.count);
    for (const double x : {bin.std_dev, bin.std_error, bin.min, bin.max}) {
      out += ',';
      append_number(out, x);
    }
    out += '\n';
  }
  return out;
}

std::string bins_json(const std::vector<BinStatistics>& bins, double range_end,
                      std::string_view file_name) {
  Json list = Json::array();
  for (const BinStatistics& bin : bins) {
    list.push_back({{"phase", *parse_decimal(listing_phase_text(bin.phase))},
                    {"magnitude", number_or_null(bin.magnitude)},
                    {"count", bin.count},
                    {"std_dev", number_or_null(bin.std_dev)},
                    {"std_error", number_or_null(bin.std_error)},
                    {"min", number_or_null(bin.min)},
                    {"max", number_or_null(bin.max)}});
  }
  Json document = {{"range_end", range_end}, {"file", file_name}, {"bins", std::move(list)}};
  return dumped(document);
}

std::string observations_csv(std::span<const double> phase, std::span<const double> mag) {
  std::string out = "phase,magnitude\n";
  for (std::size_t i = 0; i < phase.size() && i < mag.size(); ++i) {
    out += shortest_number(phase[i]);
    out += ',';
    out += shortest_number(mag[i]);
    out += '\n';
  }
  return out;
}

std::string observations_json(std::span<const double> phase, std::span<const double> mag,
                              double range_end, std::string_view file_name) {
  Json list = Json::array();
  for (std::size_t i = 0; i < phase.size() && i < mag.size(); ++i) {
    list.push_back({{"phase", phase[i]}, {"magnitude", mag[i]}});
  }
  Json document = {
      {"range_end", range_end}, {"file", file_name}, {"observations", std::move(list)}};
  return dumped(document);
}

RunObservations run_observations(const PhaseBinAnalysis& analysis) {
  RunObservations out;
  const long n = analysis.observations_read();
  out.phase.reserve(static_cast<std::size_t>(n));
  out.mag.reserve(static_cast<std::size_t>(n));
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

}  // namespace tessivar
