// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/fourier_output.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "analysis/data_line.h"

namespace tessivar {
namespace {

using Json = nlohmann::ordered_json;

// NaN and infinity become an empty field. This is how a CSV shows a quantity that was not fitted
// or has no error, and the row still keeps its full count of columns.
std::string number(double x) { return std::isfinite(x) ? shortest_number(x) : std::string(); }

// JSON has no literal for NaN or infinity, so such a value becomes null, the counterpart of the
// empty field number() gives.
Json json_number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

// Both keys are written whatever the values, so a reader finds the same shape each time: phi21 of
// a one-harmonic fit is {"value": null, "error": null}.
Json value_error(double value, double error) {
  return {{"value", json_number(value)}, {"error", json_number(error)}};
}
Json value_error(const ValueError& v) { return value_error(v.value, v.error); }

// Indents by two and leaves UTF-8 text unescaped. The replace handler matters for file names:
// bytes that are not valid UTF-8 come out as the replacement character, where the default handler
// would throw.
std::string dump(const Json& document) {
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Joins the fields as they stand, without quoting, so free text such as a file or group name has
// to go through csv_field() first. An empty field still gets its comma, which keeps the later
// columns in place.
void csv_row(std::string& out, std::initializer_list<std::string> fields) {
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) out += ',';
    out += field;
    first = false;
  }
  out += '\n';
}

// A name as a CSV field: quoted where it holds a comma, a quote or a line end.
std::string csv_field(std::string_view text) {
  // Plain text passes through unquoted, an empty name included.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A period that was given has period_err 0, which would read as an exact value; NAN makes the
// writers leave the error empty or null instead.
double refined_error(const FourierFit& fit) { return fit.refined ? fit.period_err : NAN; }

}  // namespace

// Long layout, one quantity a row. The number of A and phi rows follows the harmonics, while the
// ratio rows are there for every fit: with two harmonics the file has A1, A2, phi1 and phi2, and
// R31 is written as "R31,,".
std::string fit_csv(const FourierFit& fit) {
  std::string out = "quantity,value,error\n";
  const auto row = [&](const std::string& name, double value, double error) {
    csv_row(out, {name, number(value), number(error)});
  };
  row("period", fit.period, refined_error(fit));
  // NAN as the error stands for "none is given" and prints as an empty third field.
  row("epoch", fit.epoch, NAN);
  row("nterms", static_cast<double>(fit.nterms), NAN);
  row("observations", static_cast<double>(fit.observations), NAN);
  row("mean", fit.mean.value, fit.mean.error);
  // Names by append: g++ 12 warns falsely on "A" + std::string.
  const auto numbered = [](const char* stem, std::size_t k) {
    // The index counts from 0 and the names from 1, so k = 0 gives A1 and phi1.
    return std::string(stem).append(std::to_string(k + 1));
  };
  // Two loops over the same harmonics, so that the amplitudes stand together ahead of the phases.
  for (std::size_t k = 0; k < fit.harmonics.size(); ++k)
    row(numbered("A", k), fit.harmonics[k].amplitude, fit.harmonics[k].amplitude_err);
  for (std::size_t k = 0; k < fit.harmonics.size(); ++k)
    row(numbered("phi", k), fit.harmonics[k].phase, fit.harmonics[k].phase_err);
  row("R21", fit.r21.value, fit.r21.error);
  row("R31", fit.r31.value, fit.r31.error);
  row("phi21", fit.phi21.value, fit.phi21.error);
  row("phi31", fit.phi31.value, fit.phi31.error);
  row("peak_to_peak", fit.peak_to_peak, NAN);
  row("epoch_max", fit.epoch_max.value, fit.epoch_max.error);
  row("epoch_min", fit.epoch_min.value, fit.epoch_min.error);
  row("rms", fit.rms, NAN);
  return out;
}

// Holds more than the CSV: the flags for how the fit was made and the raw coefficients, which with
// the epoch and period are enough to evaluate the model again. The criterion's values and the
// residuals are not written.
std::string fit_json(const FourierFit& fit, std::string_view file_name) {
  Json harmonics = Json::array();
  for (std::size_t k = 0; k < fit.harmonics.size(); ++k) {
    const Harmonic& h = fit.harmonics[k];
    harmonics.push_back({{"k", k + 1},
                         {"amplitude", value_error(h.amplitude, h.amplitude_err)},
                         {"phase", value_error(h.phase, h.phase_err)}});
  }
  // Flat, in the fit's own order A0, a1, b1, a2, b2, ..., so two harmonics give five numbers.
  Json coefficients = Json::array();
  for (double c : fit.coefficients) coefficients.push_back(json_number(c));
  const Json document = {
      {"file", file_name},
      {"period", value_error(fit.period, refined_error(fit))},
      {"refined", fit.refined},
      {"epoch", json_number(fit.epoch)},
      {"nterms", fit.nterms},
      {"nterms_by", fit.nterms_chosen ? "bic" : "given"},
      {"weighted", fit.weighted},
      {"observations", fit.observations},
      {"mean", value_error(fit.mean)},
      {"harmonics", harmonics},
      {"R21", value_error(fit.r21)},
      {"R31", value_error(fit.r31)},
      {"phi21", value_error(fit.phi21)},
      {"phi31", value_error(fit.phi31)},
      {"peak_to_peak", json_number(fit.peak_to_peak)},
      {"epoch_max", value_error(fit.epoch_max)},
      {"epoch_min", value_error(fit.epoch_min)},
      {"rms", json_number(fit.rms)},
      {"coefficients", coefficients},
  };
  return dump(document);
}

// The 23 names here and the 23 fields of fit_table_row() are matched by position alone; a column
// added, dropped or moved in one must change in the other too.
std::string fit_table_header() {
  return "file,band,period,period_error,nterms,observations,mean,A1,A1_error,phi1,phi1_error,"
         "R21,R21_error,R31,R31_error,phi21,phi21_error,phi31,phi31_error,peak_to_peak,"
         "epoch_max,epoch_min,rms\n";
}

// Wide layout, one line a fit, with the same columns whatever the number of harmonics, so that
// fits of many files and bands stack under one header. Amplitudes beyond the first appear only
// through R21 and R31.
std::string fit_table_row(const FourierFit& fit, std::string_view file_name,
                          std::string_view band) {
  std::string out;
  // front() on an empty vector is undefined, so the fit must hold at least one harmonic; a
  // default-constructed FourierFit holds none.
  const Harmonic& h = fit.harmonics.front();
  csv_row(out, {csv_field(file_name),
                csv_field(band),
                number(fit.period),
                number(refined_error(fit)),
                number(static_cast<double>(fit.nterms)),
                number(static_cast<double>(fit.observations)),
                number(fit.mean.value),
                number(h.amplitude),
                number(h.amplitude_err),
                number(h.phase),
                number(h.phase_err),
                number(fit.r21.value),
                number(fit.r21.error),
                number(fit.r31.value),
                number(fit.r31.error),
                number(fit.phi21.value),
                number(fit.phi21.error),
                number(fit.phi31.value),
                number(fit.phi31.error),
                number(fit.peak_to_peak),
                number(fit.epoch_max.value),
                number(fit.epoch_min.value),
                number(fit.rms)});
  return out;
}

// The period column is derived here as 1 / frequency and carries no error of its own; a frequency
// of 0 would give infinity and so an empty field.
std::string prewhitening_csv(const Prewhitening& result) {
  std::string out =
      "frequency,frequency_error,period,amplitude,amplitude_error,phase,phase_error,snr,"
      "combination\n";
  for (const PrewhitenFrequency& f : result.frequencies)
    csv_row(out, {number(f.frequency), number(f.frequency_err), number(1 / f.frequency),
                  number(f.amplitude), number(f.amplitude_err), number(f.phase),
                  number(f.phase_err), number(f.snr), f.combination});
  return out;
}

std::string prewhitening_json(const Prewhitening& result, double snr_limit,
                              std::string_view file_name) {
  // Made an array explicitly, since a default Json is null: with no frequencies the document then
  // shows [] and not null.
  Json frequencies = Json::array();
  for (const PrewhitenFrequency& f : result.frequencies)
    frequencies.push_back({{"frequency", value_error(f.frequency, f.frequency_err)},
                           {"period", json_number(1 / f.frequency)},
                           {"amplitude", value_error(f.amplitude, f.amplitude_err)},
                           {"phase", value_error(f.phase, f.phase_err)},
                           {"snr", json_number(f.snr)},
                           {"noise", json_number(f.noise)},
                           {"combination", f.combination}});
  Json rejected = nullptr;
  // A frequency above 0 marks that a rejected candidate was recorded; otherwise "stopped_at" stays
  // null.
  if (result.rejected.frequency > 0)
    rejected = {{"frequency", json_number(result.rejected.frequency)},
                {"amplitude", json_number(result.rejected.amplitude)},
                {"snr", json_number(result.rejected.snr)}};
  const Json document = {{"file", file_name},
                         {"epoch", json_number(result.epoch)},
                         {"baseline", json_number(result.baseline)},
                         {"weighted", result.weighted},
                         {"observations", result.observations},
                         {"snr_limit", json_number(snr_limit)},
                         {"mean", json_number(result.mean)},
                         {"rms", json_number(result.rms)},
                         {"frequencies", frequencies},
                         {"stopped_at", rejected}};
  return dump(document);
}

// Any value other than season and kwee is reported as "cycle". A new method needs its own case
// here, and because of the default the compiler's switch warning will not point that out. The
// views refer to string literals, so they stay valid after the call.
std::string_view oc_method_name(OcMethod method) {
  switch (method) {
    case OcMethod::season: return "season";
    case OcMethod::kwee: return "kwee";
    default: return "cycle";
  }
}

// Outliers stay in the table and are marked 1 in the last column, so a reader has to filter on it.
std::string oc_csv(const OcResult& result) {
  std::string out = "cycle,time,time_error,oc,points,coverage,outlier\n";
  for (const OcPoint& p : result.points)
    csv_row(out, {std::to_string(p.cycle), number(p.time), number(p.time_err), number(p.oc),
                  std::to_string(p.points), number(p.coverage), p.outlier ? "1" : "0"});
  return out;
}

// Writes a row only for a model that was fitted, so the result has two rows, one, or just the
// header.
std::string ephemeris_csv(const OcResult& result) {
  std::string out =
      "model,epoch,epoch_error,period,period_error,quadratic,quadratic_error,dpdt,dpdt_error,"
      "chi2,dof\n";
  // The linear row leaves the four quadratic and dpdt fields empty but keeps their commas, so both
  // rows have 11 columns and chi2 and dof line up.
  const auto row = [&](const char* name, const Ephemeris& e, bool quadratic) {
    if (!e.fitted) return;
    csv_row(out, {name, number(e.epoch), number(e.epoch_err), number(e.period),
                  number(e.period_err), quadratic ? number(e.quadratic) : "",
                  quadratic ? number(e.quadratic_err) : "", quadratic ? number(e.dpdt) : "",
                  quadratic ? number(e.dpdt_err) : "", number(e.chi2), std::to_string(e.dof)});
  };
  row("linear", result.linear, false);
  row("quadratic", result.quadratic, true);
  return out;
}

std::string oc_json(const OcResult& result, std::string_view file_name) {
  Json points = Json::array();
  for (const OcPoint& p : result.points)
    points.push_back({{"cycle", p.cycle},
                      {"time", value_error(p.time, p.time_err)},
                      {"oc", json_number(p.oc)},
                      {"points", p.points},
                      {"coverage", json_number(p.coverage)},
                      {"outlier", p.outlier}});
  // Unlike the CSV, a linear ephemeris here has no quadratic or dpdt keys at all, and a model that
  // was not fitted is null under its own key.
  const auto ephemeris = [](const Ephemeris& e, bool quadratic) {
    // Spelled Json(nullptr) because both returns of the lambda must deduce the same type.
    if (!e.fitted) return Json(nullptr);
    Json out = {{"epoch", value_error(e.epoch, e.epoch_err)},
                {"period", value_error(e.period, e.period_err)}};
    // Added before chi2 and dof because ordered_json prints keys in the order they were inserted.
    if (quadratic) {
      out["quadratic"] = value_error(e.quadratic, e.quadratic_err);
      out["dpdt"] = value_error(e.dpdt, e.dpdt_err);
    }
    out["chi2"] = json_number(e.chi2);
    out["dof"] = e.dof;
    return out;
  };
  const Json document = {{"file", file_name},
                         {"method", oc_method_name(result.method)},
                         {"nterms", result.model.nterms},
                         {"points", points},
                         {"linear", ephemeris(result.linear, false)},
                         {"quadratic", ephemeris(result.quadratic, true)}};
  return dump(document);
}

// The header reuses the caller's column names: time, magnitude and, when there are errors, a
// third. The times set the number of rows, so residual, and mag_err unless empty, must be at least
// as long.
std::string residuals_csv(const std::vector<std::string>& names, const std::vector<double>& time,
                          const std::vector<double>& residual, const std::vector<double>& mag_err) {
  // at() throws std::out_of_range when a name is lacking; the third is asked for only when errors
  // are written.
  std::string out = names.at(0) + "," + names.at(1);
  if (!mag_err.empty()) out += "," + names.at(2);
  out += '\n';
  for (std::size_t i = 0; i < time.size(); ++i) {
    out += shortest_number(time[i]);
    out += ',';
    // Uses shortest_number() directly, so the blanking of non-finite values that number() does is
    // not applied in this table.
    out += shortest_number(residual[i]);
    if (!mag_err.empty()) {
      out += ',';
      out += shortest_number(mag_err[i]);
    }
    out += '\n';
  }
  return out;
}

// Works on the finished text of any of the JSON writers above, whose top level is an object:
// parses it, appends the cleaning keys and dumps it in the same style. A clip_sigma of 0 means no
// clipping and an empty offsets_by no offsets; with neither, the text comes back untouched.
std::string with_cleaning_json(const std::string& document, const SeriesProvenance& series) {
  if (series.clip_sigma == 0 && series.offsets_by.empty()) return document;
  // Parsed as ordered_json, so the existing keys keep their order and the new ones follow them.
  // Text that is not JSON makes parse() throw.
  Json out = Json::parse(document);
  // Written whenever clipping was asked for, even if it left nothing out: "rows" is then 0 and
  // "lines" is [].
  if (series.clip_sigma != 0) {
    out["clipping"] = {{"sigma", series.clip_sigma},
                       {"model", series.clip_model},
                       {"rows", series.clipped_lines.size()},
                       {"lines", series.clipped_lines}};
  }
  if (!series.offsets_by.empty()) {
    Json groups = Json::array();
    for (const GroupOffset& g : series.offsets) {
      // The reference group's zero point is not fitted, so its error is null and not a number that
      // could pass for a measured one.
      Json one = {{"group", g.group},
                  {"offset", json_number(g.offset)},
                  {"error", g.reference ? Json(nullptr) : json_number(g.error)},
                  {"rows", g.rows},
                  {"reference", g.reference}};
      // The band key is present only where the offset names a band.
      if (!g.band.empty()) one["band"] = g.band;
      groups.push_back(std::move(one));
    }
    out["offsets"] = {{"column", series.offsets_by}, {"groups", std::move(groups)}};
  }
  return dump(out);
}

// Rows without a header, in the quantity,value,error layout of fit_csv(), so they can follow its
// output. Three clipped rows give "clipped,3,"; without clipping or offsets the result is empty.
std::string cleaning_csv_rows(const SeriesProvenance& series) {
  std::string out;
  if (series.clip_sigma != 0)
    csv_row(out, {"clipped", std::to_string(series.clipped_lines.size()), ""});
  for (const GroupOffset& g : series.offsets) {
    // The prefix is joined on before quoting, since the quotes must enclose the whole field: group
    // a,b gives "offset:a,b" in quotes. The reference group's error is left empty, as it is null
    // in the JSON.
    csv_row(out, {csv_field("offset:" + g.group), number(g.offset),
                  g.reference ? std::string() : number(g.error)});
  }
  return out;
}

}  // namespace tessivar
