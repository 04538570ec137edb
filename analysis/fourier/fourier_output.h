// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/fourier/fourier_fit.h"
#include "analysis/fourier/oc.h"
#include "analysis/fourier/prewhitening.h"
#include "analysis/series/provenance.h"

namespace tessivar {

// Numbers are the shortest text that reads back as the same double; a value
// that does not exist (R31 of a two-harmonic fit, an error never estimated) is
// an empty CSV field or a JSON null. Lines end in LF.

// "quantity,value,error", one row per quantity: period, epoch, nterms,
// observations, mean, A1.., phi1.., R21, R31, phi21, phi31, peak_to_peak,
// epoch_max, epoch_min, rms.
std::string fit_csv(const FourierFit& fit);
std::string fit_json(const FourierFit& fit, std::string_view file_name);

// The header and one row of the survey table a fit over many files prints.
std::string fit_table_header();
std::string fit_table_row(const FourierFit& fit, std::string_view file_name, std::string_view band);

// One row per frequency: frequency,frequency_error,period,amplitude,
// amplitude_error,phase,phase_error,snr,combination.
std::string prewhitening_csv(const Prewhitening& result);
std::string prewhitening_json(const Prewhitening& result, double snr_limit,
                              std::string_view file_name);

// One row per cycle: cycle,time,time_error,oc,points,coverage.
std::string oc_csv(const OcResult& result);
// One row per ephemeris (linear, quadratic): model,epoch,epoch_error,period,
// period_error,quadratic,quadratic_error,dpdt,dpdt_error,chi2,dof.
std::string ephemeris_csv(const OcResult& result);
std::string oc_json(const OcResult& result, std::string_view file_name);

// Where the series was clipped or its groups' offsets fitted, a document of
// the above with "clipping" (sigma, model, rows, lines) and "offsets" (column,
// and each group's offset, error, rows and whether it is the reference)
// added; else the document as it is.
std::string with_cleaning_json(const std::string& document, const SeriesProvenance& series);
// The same as CSV rows of quantity,value,error: "clipped" with its count, and
// "offset:GROUP" for each group (the reference's error empty).
std::string cleaning_csv_rows(const SeriesProvenance& series);

std::string_view oc_method_name(OcMethod method);  // "cycle", "season", "kwee"

// The time series less a model: "time,mag[,mag_err]" under the given names.
std::string residuals_csv(const std::vector<std::string>& names, const std::vector<double>& time,
                          const std::vector<double>& residual, const std::vector<double>& mag_err);

}  // namespace tessivar
