// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string_view>

namespace tessivar {

// m = zero_point - 2.5 log10(flux); none for a flux that is not a finite
// number above zero (no magnitude exists for it, the row is skipped).
std::optional<double> flux_magnitude(double flux, double zero_point);

// The magnitude error of a flux error to first order: 2.5 / ln 10 (1.0857)
// times flux_err / flux; none where flux_err is not finite and at least 0.
std::optional<double> flux_magnitude_error(double flux, double flux_err);

// Whether a column's header name says it holds a flux (flux, sap_flux,
// PDCSAP_FLUX, flux_err, ...), which must not pass for a magnitude.
bool flux_like_name(std::string_view column_name);

}  // namespace tessivar
