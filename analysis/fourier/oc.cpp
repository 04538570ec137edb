// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/oc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <string>

#include "analysis/fourier/least_squares.h"
#include "analysis/run_error.h"

namespace tessivar {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Rounding down rather than towards zero keeps times before the epoch on the same phase scale:
// -0.25 gives 0.75, not -0.25.
double cycle_fraction(double x) { return x - std::floor(x); }

// The template's slope by time at t.
double fourier_slope(const FourierFit& fit, double t) {
  // Differentiates the cosine term (coefficient 2k - 1) and the sine term (coefficient 2k) of each
  // harmonic by phase; the division by the period at the end turns that into a slope per day. The
  // mean, coefficient 0, drops out. Taking the fraction of k * u keeps the angle within one turn.
  const double u = cycle_fraction((t - fit.epoch) / fit.period);
  double d = 0;
  for (std::size_t k = 1; k <= fit.nterms; ++k) {
    const double w = two_pi * static_cast<double>(k);
    const double a = two_pi * cycle_fraction(static_cast<double>(k) * u);
    d += w * (-fit.coefficients[2 * k - 1] * std::sin(a) + fit.coefficients[2 * k] * std::cos(a));
  }
  return d / fit.period;
}

// One less the widest gap between the phases, around the circle.
double phase_coverage(std::vector<double> phases) {
  // Phases 0.1, 0.2 and 0.9 have gaps of 0.1 and 0.7, and 0.2 across the wrap, so the coverage is
  // 0.3. A single phase leaves a gap of the whole circle and gives 0.
  if (phases.empty()) return 0;
  std::sort(phases.begin(), phases.end());
  double widest = phases.front() + 1 - phases.back();
  for (std::size_t i = 1; i < phases.size(); ++i)
    widest = std::max(widest, phases[i] - phases[i - 1]);
  return 1 - widest;
}

// An outcome in days; shift and error mean something only when good is true. fit_shift() gives an
// offset from the template, kwee_van_woerden() an absolute time that its caller must reduce to an
// offset.
struct Shift {
  bool good = false;
  double shift = 0, error = 0;
};

// The time shift s (and a magnitude offset) that best lays the template over
// the observations: mag ~ template(t - s) + offset, within reach of start.
// With scan, the least chi-square over a grid of shifts in that reach (the
// offset solved for each) is where the fit begins, so that it cannot settle
// in a lesser minimum beside the start; else it begins at the start.
Shift fit_shift(const FourierFit& model, const std::vector<double>& time,
                const std::vector<double>& mag, const std::vector<double>& weight, double start,
                double reach, bool scan) {
  const std::size_t n = time.size();
  std::vector<double> x0{start, 0.0};
  if (scan) {
    const std::size_t steps = 32 * std::max<std::size_t>(1, model.nterms);
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> template_value(n);
    for (std::size_t j = 0; j <= steps; ++j) {
      const double s =
          start - reach + 2 * reach * static_cast<double>(j) / static_cast<double>(steps);
      double sum_w = 0, sum_wd = 0;
      for (std::size_t i = 0; i < n; ++i) {
        template_value[i] = fourier_value(model, time[i] - s);
        const double w = weight.empty() ? 1.0 : weight[i];
        sum_w += w;
        sum_wd += w * (mag[i] - template_value[i]);
      }
      const double offset = sum_wd / sum_w;
      double chi2 = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double d = mag[i] - template_value[i] - offset;
        chi2 += (weight.empty() ? 1.0 : weight[i]) * d * d;
      }
      if (chi2 < best) best = chi2, x0 = {s, offset};
    }
  }
  const ResidualFunction residuals = [&](const double* x, double* f, double* jacobian) {
    for (std::size_t i = 0; i < n; ++i) {
      const double t = time[i] - x[0];
      f[i] = fourier_value(model, t) + x[1] - mag[i];
      if (jacobian) {
        jacobian[2 * i] = -fourier_slope(model, t);
        jacobian[2 * i + 1] = 1;
      }
    }
  };
  const NonlinearSolution s = solve_nonlinear(residuals, n, x0, weight);
  Shift out;
  out.shift = s.x[0];
  out.error = std::sqrt(s.covariance[0] * s.chi2 / static_cast<double>(n - 2));
  out.good = s.converged && std::isfinite(out.shift) && std::isfinite(out.error) &&
             std::abs(out.shift - start) < reach;
  return out;
}

// Kwee & van Woerden (1956): the time T about which the observations are most
// nearly symmetric. S(T), the sum of squared differences between the linearly
// interpolated light curve at T + d and T - d, is found least on a grid of
// trial times over the middle half of the window; a parabola through S at that
// trial and its two neighbours gives T and sigma^2 = (4ac - b^2) / (4a^2 (Z - 1))
// with Z = N / 4 independent pairs among N observations.
Shift kwee_van_woerden(const std::vector<double>& time, const std::vector<double>& mag) {
  const std::size_t n = time.size();
  const double first = time.front(), last = time.back(), span = last - first;
  // Interpolates between neighbouring observations and holds the end values outside them. The
  // times must be strictly increasing: the search needs them sorted, and two equal times would
  // divide by 0.
  const auto at = [&](double t) {
    const auto hi = std::upper_bound(time.begin(), time.end(), t);
    if (hi == time.begin()) return mag.front();
    if (hi == time.end()) return mag.back();
    const std::size_t j = static_cast<std::size_t>(hi - time.begin());
    const double f = (t - time[j - 1]) / (time[j] - time[j - 1]);
    return mag[j - 1] + f * (mag[j] - mag[j - 1]);
  };
  // Distances run from reach / pairs up to reach. Zero is left out, since both sides would be the
  // same point and add nothing.
  const std::size_t pairs = std::max<std::size_t>(2, n / 2);
  const double reach = span / 4;
  const auto s_of = [&](double centre) {
    double s = 0;
    for (std::size_t k = 1; k <= pairs; ++k) {
      const double d = reach * static_cast<double>(k) / static_cast<double>(pairs);
      const double diff = at(centre + d) - at(centre - d);
      s += diff * diff;
    }
    return s;
  };
  constexpr std::size_t trials = 101;
  // Trial centres stay a quarter of the span away from either end, so centre + d and centre - d
  // remain inside the window. A span of 0.2 gives a reach of 0.05 and steps of 0.001.
  const double lo = first + reach, delta = 2 * reach / static_cast<double>(trials - 1);
  std::size_t best = 0;
  double best_s = std::numeric_limits<double>::infinity();
  for (std::size_t j = 0; j < trials; ++j) {
    const double s = s_of(lo + delta * static_cast<double>(j));
    if (s < best_s) best_s = s, best = j;
  }
  Shift out;
  if (best == 0 || best + 1 == trials) return out;  // the least S is not inside the window
  const double centre = lo + delta * static_cast<double>(best);
  // The parabola is c + b x + a x^2 with x measured from the best trial. With delta 1 and S of 3,
  // 2 and 5, a = 2 and b = 1, so the minimum lies 1 / 4 before the centre.
  const double minus = s_of(centre - delta), plus = s_of(centre + delta);
  const double a = (plus + minus - 2 * best_s) / (2 * delta * delta);
  const double b = (plus - minus) / (2 * delta);
  const double c = best_s;
  const double z = static_cast<double>(n) / 4;
  // A flat S has no minimum, and Z must exceed 1 for the error's divisor, which takes at least 5
  // observations.
  if (!(a > 0) || !(z > 1)) return out;
  out.shift = centre - b / (2 * a);
  // The parabola's lowest value can fall below 0, which would make the variance negative; it is
  // held at 0, so an error of exactly 0 is possible.
  out.error = std::sqrt(std::max(0.0, 4 * a * c - b * b) / (4 * a * a * (z - 1)));
  out.good = std::isfinite(out.shift) && std::isfinite(out.error);
  return out;
}

// O - C as a smooth function of the cycle: c0 + c1 E + c2 E^2 (days).
struct Trend {
  double c0 = 0, c1 = 0, c2 = 0;
  double at(long cycle) const {
    const auto e = static_cast<double>(cycle);
    return c0 + e * (c1 + e * c2);
  }
};

// The parabola through the points not flagged (the line where too few for
// it), as a trend; false where not even the line can be fitted.
bool trend_of(const std::vector<OcPoint>& points, double period, double epoch, Trend& out) {
  Ephemeris e = fit_ephemeris(points, period, epoch, true);
  const bool quadratic = e.fitted && e.dof > 0;
  if (!quadratic) e = fit_ephemeris(points, period, epoch, false);
  if (!e.fitted) return false;
  out.c0 = e.epoch - epoch;
  out.c1 = e.period - period;
  out.c2 = quadratic ? e.quadratic : 0;
  return true;
}

double median_of(std::vector<double> x) {
  const std::size_t half = x.size() / 2;
  std::nth_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(half), x.end());
  const double upper = x[half];
  if (x.size() % 2 == 1) return upper;
  return (*std::max_element(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(half)) + upper) / 2;
}

// Flags the points further from the trend of the others than `limit` times
// their error, that error widened by the points' own scatter about the trend
// (the median |residual| / error over 0.6745, a Gaussian's) where that
// exceeds 1. Repeated with the flagged points left out of the trend until no
// flag changes. Too few points for a trend with freedom left, or a point
// without an error, flags nothing.
void flag_outliers(std::vector<OcPoint>& points, double period, double epoch, double limit) {
  for (OcPoint& p : points) p.outlier = false;
  if (points.size() < 5 || !(limit > 0)) return;
  for (const OcPoint& p : points)
    if (!(p.time_err > 0)) return;
  for (std::size_t round = 0; round < points.size(); ++round) {
    Trend trend;
    const auto kept = static_cast<std::size_t>(
        std::count_if(points.begin(), points.end(), [](const OcPoint& p) { return !p.outlier; }));
    if (kept < 5 || !trend_of(points, period, epoch, trend)) return;
    std::vector<double> z(points.size()), kept_z;
    for (std::size_t i = 0; i < points.size(); ++i) {
      z[i] = std::abs(points[i].oc - trend.at(points[i].cycle)) / points[i].time_err;
      if (!points[i].outlier) kept_z.push_back(z[i]);
    }
    const double scale = std::max(1.0, median_of(kept_z) / 0.6745);
    bool changed = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const bool outlier = z[i] > limit * scale;
      changed = changed || outlier != points[i].outlier;
      points[i].outlier = outlier;
    }
    if (!changed) return;
  }
}

void check_options(const OcOptions& options) {
  if (!(options.period > 0) || !std::isfinite(options.period))
    throw RunError(ErrorNumber::period, "the period must be a number of days above 0");
  if (!std::isfinite(options.epoch))
    throw RunError(ErrorNumber::period, "the epoch must be a finite number of days");
  if (options.min_points < 3)
    throw RunError(ErrorNumber::period, "a cycle needs at least 3 observations");
  // Coverage is a part of the phase: above 1 no cycle could ever qualify.
  if (!(options.min_coverage > 0 && options.min_coverage <= 1))
    throw RunError(ErrorNumber::period,
                   "the phase coverage a cycle needs must be above 0 and at most 1");
  if (!(options.outlier_limit > 0))
    throw RunError(ErrorNumber::period, "the outlier limit must be a number of errors above 0");
}

}  // namespace

Ephemeris fit_ephemeris(const std::vector<OcPoint>& points, double period, double epoch,
                        bool quadratic) {
  Ephemeris out;
  const std::size_t p = quadratic ? 3 : 2;
  const auto n = static_cast<std::size_t>(
      std::count_if(points.begin(), points.end(), [](const OcPoint& x) { return !x.outlier; }));
  if (n < p) return out;
  std::vector<double> design, y, weight;
  bool errors = true;
  for (const OcPoint& point : points) errors = errors && point.time_err > 0;
  for (const OcPoint& point : points) {
    if (point.outlier) continue;
    const auto e = static_cast<double>(point.cycle);
    design.insert(design.end(), {1.0, e});
    if (quadratic) design.push_back(e * e);
    y.push_back(point.oc);
    if (errors) weight.push_back(1 / (point.time_err * point.time_err));
  }
  LinearSolution s;
  try {
    s = solve_linear(design, p, y, weight);
  } catch (const RunError&) {
    return out;  // every point in one or two cycles: no ephemeris to give
  }
  out.fitted = true;
  out.dof = n - p;
  out.chi2 = s.chi2;
  const double scale = out.dof > 0 ? s.chi2 / static_cast<double>(out.dof) : nan;
  const auto err = [&](std::size_t j) { return std::sqrt(s.covariance[j * p + j] * scale); };
  out.epoch = epoch + s.coefficients[0];
  out.epoch_err = err(0);
  out.period = period + s.coefficients[1];
  out.period_err = err(1);
  if (quadratic) {
    out.quadratic = s.coefficients[2];
    out.quadratic_err = err(2);
    out.dpdt = 2 * out.quadratic / out.period;
    out.dpdt_err = 2 * out.quadratic_err / out.period;
  }
  return out;
}

OcResult observed_minus_calculated(const std::vector<double>& time, const std::vector<double>& mag,
                                   const std::vector<double>& mag_err, const OcOptions& options) {
  check_options(options);
  FourierFitOptions fit_options;
  fit_options.period = options.period;
  fit_options.epoch = options.epoch;
  fit_options.nterms = options.nterms;
  OcResult out;
  out.model = fit_fourier(time, mag, mag_err, fit_options);
  const double P = options.period;
  // The template's extremum nearest the given epoch: O - C is measured from it.
  double first_extremum = 0;
  const auto set_first_extremum = [&] {
    const ValueError& extremum =
        options.extremum == Extremum::max ? out.model.epoch_max : out.model.epoch_min;
    first_extremum = extremum.value + std::round((options.epoch - extremum.value) / P) * P;
  };
  set_first_extremum();
  // The O - C trend the cycles follow: none until the first timings give one.
  Trend trend;

  std::vector<std::size_t> order(time.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return time[a] < time[b]; });
  const auto plain_cycle_of = [&](double t) {
    return static_cast<long>(std::floor((t - first_extremum) / P + 0.5));
  };
  // A cycle spans half a period either side of its extremum where the trend puts it.
  const auto cycle_of = [&](double t) {
    return static_cast<long>(
        std::floor((t - trend.at(plain_cycle_of(t)) - first_extremum) / P + 0.5));
  };
  // Groups of observations, by cycle or by season, in time order.
  std::map<long, std::vector<std::size_t>> cycles;
  const auto group_cycles = [&] {
    cycles.clear();
    for (std::size_t i : order) cycles[cycle_of(time[i])].push_back(i);
  };
  group_cycles();
  std::vector<std::vector<std::size_t>> seasons;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || time[order[k]] - time[order[k - 1]] > options.season_gap) seasons.emplace_back();
    seasons.back().push_back(order[k]);
  }
  const auto coverage_of = [&](const std::vector<std::size_t>& group) {
    std::vector<double> phases;
    for (std::size_t i : group) phases.push_back(cycle_fraction((time[i] - first_extremum) / P));
    return phase_coverage(phases);
  };
  const auto covered = [&](const std::vector<std::size_t>& group) {
    return group.size() >= options.min_points && coverage_of(group) >= options.min_coverage;
  };

  OcMethod method = options.method;
  if (method == OcMethod::automatic) {
    std::size_t good = 0;
    for (const auto& [cycle, group] : cycles) good += covered(group) ? 1 : 0;
    method = good >= 3 ? OcMethod::cycle : OcMethod::season;
  }
  out.method = method;

  const auto gather = [&](const std::vector<std::size_t>& group, std::vector<double>& t,
                          std::vector<double>& m, std::vector<double>& w) {
    for (std::size_t i : group) {
      t.push_back(time[i]);
      m.push_back(mag[i]);
      if (!mag_err.empty()) w.push_back(1 / (mag_err[i] * mag_err[i]));
    }
  };
  const auto add_point = [&](long cycle, const Shift& shift, std::size_t points, double coverage) {
    OcPoint point;
    point.cycle = cycle;
    point.time = first_extremum + static_cast<double>(cycle) * P + shift.shift;
    point.time_err = shift.error;
    point.oc = point.time - (options.epoch + static_cast<double>(cycle) * P);
    point.points = points;
    point.coverage = coverage;
    out.points.push_back(point);
  };

  if (method == OcMethod::cycle) {
    // A template fitted to every cycle at the one period P is blurred where
    // the maxima drift against it (a changing period), and a cycle that
    // covers only part of the phase then takes a time shifted by the blur,
    // differently for each part covered. So the cycles are timed, the trend
    // of their O - C taken out of the observations' times, the template
    // fitted afresh to those and the cycles timed again, until the trend
    // settles.
    int round_done = 0;
    const auto time_cycles = [&] {
      out.points.clear();
      for (const auto& [cycle, group] : cycles) {
        if (!covered(group)) continue;
        std::vector<double> t, m, w;
        gather(group, t, m, w);
        // Before a trend, the whole period is searched; after it, a quarter
        // period either side of where the trend puts this cycle's extremum.
        const bool have_trend = round_done > 0;
        const Shift shift = fit_shift(out.model, t, m, w, have_trend ? trend.at(cycle) : 0.0,
                                      have_trend ? P / 4 : P / 2, true);
        if (shift.good) add_point(cycle, shift, group.size(), coverage_of(group));
      }
    };
    time_cycles();
    Trend settled;  // the O - C trend the template was last straightened by
    for (int round = 0; round < 8 && out.points.size() >= 3; ++round) {
      flag_outliers(out.points, P, options.epoch, options.outlier_limit);
      Trend next;
      if (!trend_of(out.points, P, options.epoch, next)) break;
      double moved = 0, least_error = std::numeric_limits<double>::infinity();
      for (const OcPoint& p : out.points) {
        moved = std::max(moved, std::abs(next.at(p.cycle) - settled.at(p.cycle)));
        if (p.time_err > 0) least_error = std::min(least_error, p.time_err);
      }
      if (round > 0 && !(moved > 0.01 * least_error)) break;
      std::vector<double> straightened(time.size());
      for (std::size_t i = 0; i < time.size(); ++i)
        straightened[i] = time[i] - next.at(cycle_of(time[i]));
      FourierFit model;
      try {
        model = fit_fourier(straightened, mag, mag_err, fit_options);
      } catch (const RunError&) {
        break;  // the first template stands
      }
      FourierFit plain = std::move(out.model);
      const double plain_first = first_extremum;
      const Trend plain_trend = trend;
      const std::vector<OcPoint> plain_points = out.points;
      out.model = std::move(model);
      set_first_extremum();
      settled = next;
      trend = next;
      trend.c0 -= first_extremum - options.epoch;
      ++round_done;
      group_cycles();
      time_cycles();
      if (out.points.size() < 3) {  // the straightened cycles lost their timings: keep the first
        out.model = std::move(plain);
        first_extremum = plain_first;
        trend = plain_trend;
        out.points = plain_points;
        break;
      }
    }
  } else if (method == OcMethod::season) {
    for (const auto& group : seasons) {
      if (!covered(group)) continue;
      std::vector<double> t, m, w;
      gather(group, t, m, w);
      double sum = 0;
      for (double x : t) sum += x;
      const long cycle = cycle_of(sum / static_cast<double>(t.size()));
      const Shift shift = fit_shift(out.model, t, m, w, 0, P / 2, false);
      if (shift.good) add_point(cycle, shift, group.size(), coverage_of(group));
    }
  } else {
    const double half = options.kwee_half_width * P;
    for (const auto& [cycle, group] : cycles) {
      const double predicted = first_extremum + static_cast<double>(cycle) * P;
      std::vector<double> t, m;
      for (std::size_t i : group)
        if (std::abs(time[i] - predicted) <= half) t.push_back(time[i]), m.push_back(mag[i]);
      if (t.size() < options.min_points || t.front() >= predicted || t.back() <= predicted)
        continue;
      // Repeated times would leave the interpolation without a slope.
      if (std::adjacent_find(t.begin(), t.end()) != t.end()) continue;
      Shift shift = kwee_van_woerden(t, m);
      if (!shift.good) continue;
      shift.shift -= predicted;
      add_point(cycle, shift, t.size(), (t.back() - t.front()) / (2 * half));
    }
  }
  if (out.points.empty())
    throw RunError(
        ErrorNumber::period,
        std::string("no ") + (method == OcMethod::season ? "season" : "cycle") +
            " has enough observations for a time of " +
            (options.extremum == Extremum::max ? "maximum" : "minimum") + " (at least " +
            std::to_string(options.min_points) +
            (method == OcMethod::kwee
                 ? " around the extremum"
                 : ", covering " + std::to_string(static_cast<int>(options.min_coverage * 100)) +
                       "% of the phase") +
            ")");
  flag_outliers(out.points, P, options.epoch, options.outlier_limit);
  out.linear = fit_ephemeris(out.points, P, options.epoch, false);
  out.quadratic = fit_ephemeris(out.points, P, options.epoch, true);
  return out;
}

}  // namespace tessivar
