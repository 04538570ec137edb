// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/fourier_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "analysis/fourier/least_squares.h"
#include "analysis/run_error.h"

namespace tessivar {
namespace {

// Fits a truncated Fourier series to observations by linear least squares at a fixed period, then
// derives amplitudes, phases, their ratios, the light extremes and the errors from the
// coefficients. fit_fourier drives the work: it checks the input, turns errors into weights,
// settles the number of harmonics, may refine the period, and only then solves for the reported
// coefficients. The design matrix, Shape and the result share one layout: the constant at 0, the
// cosine of harmonic k at 2k - 1 and its sine at 2k. An empty weight vector stands for equal
// weights throughout.
constexpr double two_pi = 2 * std::numbers::pi;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// fmod keeps the sign of its argument, so a negative remainder gets one turn added: -pi/2 becomes
// 3 pi/2.
double wrap_angle(double a) {
  a = std::fmod(a, two_pi);
  return a < 0 ? a + two_pi : a;
}

// The fraction of a cycle, kept small before the trigonometry so that large
// times (MJD, JD) lose no digits to it.
double cycle_fraction(double x) { return x - std::floor(x); }

void check_inputs(const std::vector<double>& time, const std::vector<double>& mag,
                  const std::vector<double>& mag_err, double period) {
  // The negated comparison also turns away NaN, which a plain period <= 0 would let through.
  if (!(period > 0) || !std::isfinite(period))
    throw RunError(ErrorNumber::period, "the period must be a number of days above 0");
  check_observations(time, mag, mag_err);
}

// Inverse variances: an error of 0.02 gives a weight of 2500. No errors give an empty vector, not
// a vector of ones, and the callers test for that.
std::vector<double> weights_of(const std::vector<double>& mag_err) {
  std::vector<double> w;
  w.reserve(mag_err.size());
  for (double e : mag_err) w.push_back(1 / (e * e));
  return w;
}

// The series' value and its derivatives by the phase u (cycles) from the coefficients.
struct Shape {
  // Held by reference, so the coefficients must outlive the Shape.
  const std::vector<double>& c;
  std::size_t nterms;
  double value(double u) const {
    double v = c[0];
    for (std::size_t k = 1; k <= nterms; ++k) {
      const double a = two_pi * cycle_fraction(static_cast<double>(k) * u);
      v += c[2 * k - 1] * std::cos(a) + c[2 * k] * std::sin(a);
    }
    return v;
  }
  // First and second derivatives by u.
  void slopes(double u, double& d1, double& d2) const {
    d1 = d2 = 0;
    for (std::size_t k = 1; k <= nterms; ++k) {
      // Each derivative by u brings down a factor 2 pi k, hence w in the slope and w squared in
      // the curvature.
      const double w = two_pi * static_cast<double>(k);
      const double a = two_pi * cycle_fraction(static_cast<double>(k) * u);
      const double ca = std::cos(a), sa = std::sin(a);
      d1 += w * (-c[2 * k - 1] * sa + c[2 * k] * ca);
      d2 -= w * w * (c[2 * k - 1] * ca + c[2 * k] * sa);
    }
  }
};

// The phase (cycles, [0, 1)) of the model's least (want_min) or greatest value:
// a fine grid, then Newton steps on the slope that stay within the grid cell.
double extremum_phase(const Shape& shape, bool want_min) {
  // 256 points for each cycle of the highest harmonic, so its narrowest features are still
  // resolved: three harmonics give 768 steps.
  const std::size_t steps = 256 * shape.nterms;
  std::size_t best = 0;
  double best_value = shape.value(0);
  for (std::size_t i = 1; i < steps; ++i) {
    const double v = shape.value(static_cast<double>(i) / static_cast<double>(steps));
    // The strict comparisons keep the earliest phase where grid values are equal.
    if (want_min ? v < best_value : v > best_value) best = i, best_value = v;
  }
  const double cell = 1.0 / static_cast<double>(steps);
  const double centre = static_cast<double>(best) * cell;
  double u = centre;
  for (int iteration = 0; iteration < 20; ++iteration) {
    double d1 = 0, d2 = 0;
    shape.slopes(u, d1, d2);
    if (d2 == 0) break;
    // Newton's step seeks any zero of the slope, a maximum as well as a minimum; the clamp to one
    // cell either side of the best grid point keeps it from running off to another extremum.
    const double next = std::clamp(u - d1 / d2, centre - cell, centre + cell);
    if (std::abs(next - u) < 1e-15) break;
    u = next;
  }
  // The clamp range around grid point 0 reaches below phase 0, so a result of -0.001 comes back as
  // 0.999.
  return cycle_fraction(u);
}

struct LinearFit {
  std::vector<double> coefficients;
  double chi2 = 0;
};

LinearFit linear_fit(const std::vector<double>& time, const std::vector<double>& mag,
                     const std::vector<double>& weight, double period, double epoch,
                     std::size_t nterms) {
  const LinearSolution s =
      solve_linear(fourier_design(time, period, epoch, nterms), 2 * nterms + 1, mag, weight);
  return {s.coefficients, s.chi2};
}

// The chi-square of each nested model, the first 1, 3, 5, ... columns of the
// n x p design, from one Householder QR of the whole weighted design: after
// the reflections, the leading q columns span the same space as their own
// QR's, so the chi-square of the q-column model is the sum of squares of the
// transformed y beyond its first q entries. chi2[K - 1] for q = 2K + 1, K = 1, 2, ...; a model
// whose columns the decomposition finds nearly dependent gets NaN, for the
// caller to solve on its own (which says why it cannot).
std::vector<double> nested_chi2(const std::vector<double>& design, std::size_t p,
                                const std::vector<double>& y, const std::vector<double>& weight) {
  const std::size_t n = y.size();
  // Column-major, each row scaled by sqrt(w).
  std::vector<double> a(n * p), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double root_w = weight.empty() ? 1.0 : std::sqrt(weight[i]);
    for (std::size_t j = 0; j < p; ++j) a[j * n + i] = root_w * design[i * p + j];
    b[i] = root_w * y[i];
  }
  std::vector<double> column_norm(p);
  for (std::size_t j = 0; j < p; ++j) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += a[j * n + i] * a[j * n + i];
    column_norm[j] = std::sqrt(sum);
  }
  const double largest_norm = *std::max_element(column_norm.begin(), column_norm.end());
  std::size_t good = p;  // columns before the first nearly dependent one
  for (std::size_t j = 0; j < p && j < n; ++j) {
    double* v = &a[j * n];
    double sum = 0;
    for (std::size_t i = j; i < n; ++i) sum += v[i] * v[i];
    const double norm = std::sqrt(sum);
    // Nearly dependent on the columns before it, or nearly zero beside the others.
    if (!(norm > 1e-10 * column_norm[j]) || !(column_norm[j] > 1e-10 * largest_norm)) {
      good = j;
      break;
    }
    const double alpha = v[j] >= 0 ? -norm : norm;
    v[j] -= alpha;  // v = x - alpha e1; H = I - 2 v v^T / (v^T v)
    const double vv = sum - 2 * alpha * (v[j] + alpha) + alpha * alpha;
    const auto reflect = [&](double* x) {
      // Four partial sums: the loop then runs on vector registers.
      double d0 = 0, d1 = 0, d2 = 0, d3 = 0;
      std::size_t i = j;
      for (; i + 4 <= n; i += 4) {
        d0 += v[i] * x[i];
        d1 += v[i + 1] * x[i + 1];
        d2 += v[i + 2] * x[i + 2];
        d3 += v[i + 3] * x[i + 3];
      }
      for (; i < n; ++i) d0 += v[i] * x[i];
      const double f = 2 * ((d0 + d1) + (d2 + d3)) / vv;
      for (std::size_t r = j; r < n; ++r) x[r] -= f * v[r];
    };
    for (std::size_t k = j + 1; k < p; ++k) reflect(&a[k * n]);
    reflect(b.data());
  }
  // Sums of squares of b beyond each q.
  std::vector<double> tail(p + 1, 0.0);
  double sum = 0;
  for (std::size_t i = n; i-- > p;) sum += b[i] * b[i];
  tail[p] = sum;
  for (std::size_t q = p; q-- > 0;) tail[q] = tail[q + 1] + (q < n ? b[q] * b[q] : 0.0);
  std::vector<double> chi2;
  for (std::size_t q = 3; q <= p; q += 2)
    chi2.push_back(q <= good ? tail[q] : std::numeric_limits<double>::quiet_NaN());
  return chi2;
}

// x must not be empty, or the result is 0 / 0.
double weighted_mean(const std::vector<double>& x, const std::vector<double>& w) {
  double sum = 0, sum_w = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double wi = w.empty() ? 1.0 : w[i];
    sum += wi * x[i];
    sum_w += wi;
  }
  return sum / sum_w;
}

// The period by Levenberg-Marquardt over the frequency and every coefficient,
// times taken from their mean so the frequency and the phases are nearly
// uncorrelated; returns the period and its error.
std::pair<double, double> refine_period(const std::vector<double>& time,
                                        const std::vector<double>& mag,
                                        const std::vector<double>& weight, double period,
                                        std::size_t nterms) {
  // The unknowns are the frequency, the constant and 2K coefficients, and chi2 is later divided by
  // n - p, so one observation more than 2K + 2 is needed: seven for K = 2. fit_fourier's own check
  // lets 2K + 2 pass.
  if (time.size() <= 2 * nterms + 2)
    throw RunError(ErrorNumber::period, "refining the period takes at least " +
                                            std::to_string(2 * nterms + 3) + " observations");
  const double t_mid = weighted_mean(time, weight);
  const LinearFit start = linear_fit(time, mag, weight, period, t_mid, nterms);
  // The frequency goes in front, which moves every coefficient up by one: the constant is x[1],
  // the cosine of harmonic k x[2k] and its sine x[2k + 1].
  std::vector<double> x0{1 / period};
  x0.insert(x0.end(), start.coefficients.begin(), start.coefficients.end());
  const std::size_t n = time.size(), p = x0.size();
  // The jacobian pointer may be null, when only residuals are wanted; otherwise it is filled row
  // by row, p entries to an observation.
  const ResidualFunction residuals = [&](const double* x, double* f, double* jacobian) {
    const double frequency = x[0];
    for (std::size_t i = 0; i < n; ++i) {
      const double tau = time[i] - t_mid;
      const double u = cycle_fraction(frequency * tau);
      double model = x[1], slope = 0;
      for (std::size_t k = 1; k <= nterms; ++k) {
        const double a = two_pi * cycle_fraction(static_cast<double>(k) * u);
        const double ca = std::cos(a), sa = std::sin(a);
        model += x[2 * k] * ca + x[2 * k + 1] * sa;
        if (jacobian) {
          // The angle is 2 pi k f tau, so its derivative by f carries the whole tau; only the
          // angle itself may be reduced to a fraction of a cycle.
          const double w = two_pi * static_cast<double>(k) * tau;
          slope += w * (-x[2 * k] * sa + x[2 * k + 1] * ca);
          jacobian[i * p + 2 * k] = ca;
          jacobian[i * p + 2 * k + 1] = sa;
        }
      }
      f[i] = model - mag[i];
      if (jacobian) {
        jacobian[i * p] = slope;
        jacobian[i * p + 1] = 1;
      }
    }
  };
  const NonlinearSolution s = solve_nonlinear(residuals, n, x0, weight);
  const double frequency = s.x[0];
  if (!s.converged || !(frequency > 0) || !std::isfinite(frequency) || !std::isfinite(s.chi2))
    throw RunError(ErrorNumber::period,
                   "the period's fit did not converge; try a period nearer the true one");
  // Dividing by the degrees of freedom scales the errors to the scatter actually found, so they do
  // not rest on the absolute size of the weights.
  const double scale = s.chi2 / static_cast<double>(n - p);
  const double frequency_err = std::sqrt(s.covariance[0] * scale);
  // With P = 1 / f the error is df / f^2: f = 0.5 with error 0.001 gives a period of 2 with error
  // 0.004.
  return {1 / frequency, frequency_err / (frequency * frequency)};
}

// Relative errors add in quadrature: 0.2 +- 0.02 over 0.4 +- 0.02 gives 0.5 with error 0.5 *
// hypot(0.1, 0.05), about 0.056.
ValueError ratio(const Harmonic& k, const Harmonic& one) {
  const double r = k.amplitude / one.amplitude;
  return {r, r * std::hypot(k.amplitude_err / k.amplitude, one.amplitude_err / one.amplitude)};
}

// Moving the epoch shifts phase k by k times the shift of phase 1, so this combination does not
// depend on the epoch. The error of phase 1 is multiplied by order as well.
ValueError phase_difference(const Harmonic& k, const Harmonic& one, double order) {
  return {wrap_angle(k.phase - order * one.phase), std::hypot(k.phase_err, order * one.phase_err)};
}

}  // namespace

std::vector<double> fourier_design(const std::vector<double>& time, double period, double epoch,
                                   std::size_t nterms) {
  const std::size_t p = 2 * nterms + 1;
  std::vector<double> design(time.size() * p);
  for (std::size_t i = 0; i < time.size(); ++i) {
    const double u = cycle_fraction((time[i] - epoch) / period);
    double* row = &design[i * p];
    row[0] = 1;
    for (std::size_t k = 1; k <= nterms; ++k) {
      const double a = two_pi * cycle_fraction(static_cast<double>(k) * u);
      row[2 * k - 1] = std::cos(a);
      row[2 * k] = std::sin(a);
    }
  }
  return design;
}

FourierFit fit_fourier(const std::vector<double>& time, const std::vector<double>& mag,
                       const std::vector<double>& mag_err, const FourierFitOptions& options) {
  check_inputs(time, mag, mag_err, options.period);
  const std::size_t n = time.size();
  const std::size_t wanted = options.nterms == 0 ? 1 : options.nterms;
  // Compared as K against N, since 2K + 2 wraps round for a K near the largest count.
  if (n < 2 || wanted > (n - 2) / 2) {
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    const std::string least = wanted <= (most - 2) / 2 ? std::to_string(2 * wanted + 2) : "2K + 2";
    throw RunError(ErrorNumber::period, std::to_string(n) + " observation" + (n == 1 ? "" : "s") +
                                            " cannot fit " + std::to_string(wanted) + " harmonic" +
                                            (wanted == 1 ? "" : "s") + ": it takes at least " +
                                            least);
  }
  const std::vector<double> weight = weights_of(mag_err);

  FourierFit fit;
  fit.epoch = options.epoch.value_or(*std::min_element(time.begin(), time.end()));
  fit.period = options.period;
  fit.weighted = !weight.empty();
  fit.observations = n;
  fit.nterms_chosen = options.nterms == 0;

  const double log_n = std::log(static_cast<double>(n));
  const auto bic_of = [&](double chi2, std::size_t k) {
    return static_cast<double>(n) * std::log(chi2 / static_cast<double>(n)) +
           static_cast<double>(2 * k + 1) * log_n;
  };
  std::size_t nterms = options.nterms;
  std::vector<double> largest;  // the design of the most harmonics the criterion tried
  std::size_t largest_terms = 0;
  if (nterms == 0) {
    // At least two observations per coefficient, so that no K is chosen that
    // the sampling leaves free to swing between the observations.
    const std::size_t most = std::max<std::size_t>(1, std::min(options.max_nterms, (n - 2) / 4));
    // Every K from one decomposition of the largest design, whose leading
    // columns are each smaller K's design.
    largest = fourier_design(time, fit.period, fit.epoch, most);
    largest_terms = most;
    const std::vector<double> chi2 = nested_chi2(largest, 2 * most + 1, mag, weight);
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k <= most; ++k) {
      const double c = std::isfinite(chi2[k - 1])
                           ? chi2[k - 1]
                           : linear_fit(time, mag, weight, fit.period, fit.epoch, k).chi2;
      const double b = bic_of(c, k);
      fit.bic.push_back(b);
      if (b < best) best = b, nterms = k;
    }
  }
  fit.nterms = nterms;
  if (options.refine) {
    const auto [period, period_err] = refine_period(time, mag, weight, fit.period, nterms);
    fit.period = period;
    fit.period_err = period_err;
    fit.refined = true;
  }
  LinearFit linear;
  if (!fit.refined && !largest.empty()) {
    // The chosen K's design is the leading columns of the largest: the same numbers.
    const std::size_t p = 2 * nterms + 1, wide = 2 * largest_terms + 1;
    std::vector<double> design(n * p);
    for (std::size_t i = 0; i < n; ++i) std::copy_n(&largest[i * wide], p, &design[i * p]);
    largest = {};
    const LinearSolution s = solve_linear(design, p, mag, weight);
    linear = {s.coefficients, s.chi2};
    // The residuals from the same cosines and sines, summed as fourier_value() sums them.
    fit.residuals.resize(n);
    const std::vector<double>& c = s.coefficients;
    for (std::size_t i = 0; i < n; ++i) {
      const double* row = &design[i * p];
      double v = c[0];
      for (std::size_t k = 1; k <= nterms; ++k)
        v += c[2 * k - 1] * row[2 * k - 1] + c[2 * k] * row[2 * k];
      fit.residuals[i] = mag[i] - v;
    }
  } else {
    linear = linear_fit(time, mag, weight, fit.period, fit.epoch, nterms);
  }
  fit.coefficients = linear.coefficients;

  if (fit.residuals.empty()) fit.residuals = fourier_residuals(fit, time, mag);
  const std::vector<double>& residual = fit.residuals;
  double sum_sq = 0;
  for (double r : residual) sum_sq += r * r;
  fit.rms = std::sqrt(sum_sq / static_cast<double>(n));
  double sum_w = 0;
  for (std::size_t i = 0; i < n; ++i) sum_w += weight.empty() ? 1.0 : weight[i];
  fit.sigma = std::sqrt(linear.chi2 / sum_w);

  const double amplitude_err = std::sqrt(2.0 / static_cast<double>(n)) * fit.sigma;
  fit.mean = {fit.coefficients[0], fit.sigma / std::sqrt(static_cast<double>(n))};
  for (std::size_t k = 1; k <= nterms; ++k) {
    const double a = fit.coefficients[2 * k - 1], b = fit.coefficients[2 * k];
    Harmonic h;
    h.amplitude = std::hypot(a, b);
    h.amplitude_err = amplitude_err;
    h.phase = wrap_angle(std::atan2(a, b));
    h.phase_err = h.amplitude > 0 ? amplitude_err / h.amplitude : nan;
    fit.harmonics.push_back(h);
  }
  const ValueError none{nan, nan};
  fit.r21 = fit.phi21 = fit.r31 = fit.phi31 = none;
  if (nterms >= 2) {
    fit.r21 = ratio(fit.harmonics[1], fit.harmonics[0]);
    fit.phi21 = phase_difference(fit.harmonics[1], fit.harmonics[0], 2);
  }
  if (nterms >= 3) {
    fit.r31 = ratio(fit.harmonics[2], fit.harmonics[0]);
    fit.phi31 = phase_difference(fit.harmonics[2], fit.harmonics[0], 3);
  }

  const Shape shape{fit.coefficients, nterms};
  const double u_max_light = extremum_phase(shape, true);
  const double u_min_light = extremum_phase(shape, false);
  fit.peak_to_peak = shape.value(u_min_light) - shape.value(u_max_light);
  const double t_mean = weighted_mean(time, {});
  const auto nearest = [&](double u) {
    const double cycles = std::round((t_mean - fit.epoch) / fit.period - u);
    return fit.epoch + (u + cycles) * fit.period;
  };
  const double epoch_err = fit.harmonics[0].phase_err * fit.period / two_pi;
  fit.epoch_max = {nearest(u_max_light), epoch_err};
  fit.epoch_min = {nearest(u_min_light), epoch_err};
  return fit;
}

double fourier_value(const FourierFit& fit, double t) {
  const Shape shape{fit.coefficients, fit.nterms};
  return shape.value(cycle_fraction((t - fit.epoch) / fit.period));
}

// The fold's period need not be the fit's: at twice fit.period the output runs through two cycles
// of the model.
std::vector<double> fourier_cycle(const FourierFit& fit, double period, double epoch,
                                  std::size_t n) {
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = fourier_value(fit, epoch + period * static_cast<double>(i) / static_cast<double>(n));
  return out;
}

std::vector<double> fourier_residuals(const FourierFit& fit, const std::vector<double>& time,
                                      const std::vector<double>& mag) {
  std::vector<double> out(time.size());
  for (std::size_t i = 0; i < time.size(); ++i) out[i] = mag[i] - fourier_value(fit, time[i]);
  return out;
}

}  // namespace tessivar
