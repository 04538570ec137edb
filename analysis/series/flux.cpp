// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/series/flux.h"

#include <cmath>
#include <numbers>
#include <string>

namespace tessivar {

// Converts fluxes and their errors to magnitudes, giving no value where the result would not be
// finite, and recognises flux columns by their header name.
std::optional<double> flux_magnitude(double flux, double zero_point) {
  if (!std::isfinite(flux) || !(flux > 0.0)) return std::nullopt;
  // With the zero point 25, a flux of 100 gives 25 - 2.5 * 2 = 20.
  const double mag = zero_point - 2.5 * std::log10(flux);
  if (!std::isfinite(mag)) return std::nullopt;
  return mag;
}

std::optional<double> flux_magnitude_error(double flux, double flux_err) {
  // A flux_err of 0 is accepted and gives 0.
  if (!std::isfinite(flux) || !(flux > 0.0) || !std::isfinite(flux_err) || flux_err < 0.0) {
    return std::nullopt;
  }
  const double err = 2.5 / std::numbers::ln10 * flux_err / flux;
  if (!std::isfinite(err)) return std::nullopt;
  return err;
}

bool flux_like_name(std::string_view column_name) {
  std::string key;
  for (const char c : column_name)
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return key.find("flux") != std::string::npos;
}

}  // namespace tessivar
