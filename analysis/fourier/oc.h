// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/fourier/fourier_fit.h"
#include "analysis/text/choices.h"

namespace tessivar {

enum class OcMethod {
  automatic,  // cycle where at least three cycles are covered, else season
  cycle,      // the Fourier model's time shift fitted to each well-covered cycle
  season,     // the same shift fitted to each season's observations together
  kwee,       // Kwee & van Woerden (1956): the time of symmetry of each extremum
};

enum class Extremum { max, min };  // maximum light is the least magnitude

// Their names, as every host reads them.
inline constexpr Choices<OcMethod, 4> oc_methods = {{
    {"auto", OcMethod::automatic, "auto"},
    {"cycle", OcMethod::cycle, "cycle"},
    {"season", OcMethod::season, "season"},
    {"kwee", OcMethod::kwee, "kwee"},
}};
inline constexpr Choices<Extremum, 2> extrema = {{
    {"max", Extremum::max, "maximum"},
    {"min", Extremum::min, "minimum"},
}};

struct OcOptions {
  double period = 0;  // days
  double epoch = 0;   // a time of the extremum: C = epoch + E * period for cycle E
  Extremum extremum = Extremum::max;
  OcMethod method = OcMethod::automatic;
  std::size_t nterms = 0;        // of the Fourier model; 0: chosen as fit_fourier() does
  std::size_t min_points = 10;   // per cycle or season
  double min_coverage = 0.5;     // of a cycle's phase, one less its widest gap
  double season_gap = 60;        // days without observations that end a season
  double kwee_half_width = 0.1;  // of the period, around each predicted extremum
  double outlier_limit = 4;      // in errors, for OcPoint::outlier
};

struct OcPoint {
  long cycle = 0;   // E
  double time = 0;  // O: the observed time of the extremum
  double time_err = 0;
  double oc = 0;           // O - C, days
  std::size_t points = 0;  // observations used
  double coverage = 0;     // of the phase, 0..1
  // Off the trend: further from the parabola through the other points than
  // outlier_limit times its error (times their scatter where that is wider).
  // Left out of the ephemerides.
  bool outlier = false;
};

// O - C = c0 + c1 E (+ c2 E^2) fitted by weighted least squares (1 / err^2)
// to the points not flagged as outliers,
// errors from the covariance scaled by chi^2 / (n - p). The period is
// P + c1 and the epoch epoch + c0; with the square term, dP/dE = 2 c2 and
// dP/dt = 2 c2 / P (days per day).
struct Ephemeris {
  bool fitted = false;  // false: too few points (2 for the line, 3 for the parabola)
  double epoch = 0, epoch_err = 0;
  double period = 0, period_err = 0;
  double quadratic = 0, quadratic_err = 0;  // c2, days
  double dpdt = 0, dpdt_err = 0;
  double chi2 = 0;
  std::size_t dof = 0;
};

struct OcResult {
  OcMethod method = OcMethod::cycle;  // the one used
  // The template (not used by kwee but fitted all the same). For cycle it is
  // fitted to the observations with the O - C trend taken out of their times,
  // so that a changing period does not blur its shape.
  FourierFit model;
  std::vector<OcPoint> points;  // by cycle
  Ephemeris linear, quadratic;
};

// The O - C of a time series. Bad input, or no cycle or season with enough
// observations, is a RunError.
OcResult observed_minus_calculated(const std::vector<double>& time, const std::vector<double>& mag,
                                   const std::vector<double>& mag_err, const OcOptions& options);

// The ephemerides alone, from points.
Ephemeris fit_ephemeris(const std::vector<OcPoint>& points, double period, double epoch,
                        bool quadratic);

}  // namespace tessivar
