// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fourier/prewhitening.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "analysis/fourier/least_squares.h"
#include "analysis/fourier/turn_trig.h"
#include "analysis/period/periodogram.h"
#include "analysis/run_error.h"

namespace tessivar {
namespace {

// Breaks a time series into sinusoids, one at a time. prewhiten() takes the highest peak of the
// residuals' amplitude spectrum, joint_fit() refines it together with the terms already kept, and
// the new term stays only if it stands far enough above the noise left after that fit; the
// residuals' spectrum is then taken again. A flat parameter vector, the mean followed by three
// numbers per term, carries the model from one round to the next and is turned into amplitudes and
// phases at the end. prewhitening_value() evaluates that finished result.
constexpr double two_pi = 2 * std::numbers::pi;

// Observations from which a joint fit takes the faster of GSL's solvers and
// its own cosines, and a peak's exact amplitudes are summed straight from the
// times: results within rounding of the slower ways, not to their bits.
constexpr std::size_t large_fit = 20000;

// In [0, 1) for negative x too: -0.25 gives 0.75. Dropping whole cycles leaves a sine or cosine
// unchanged and keeps its argument small.
double cycle_fraction(double x) { return x - std::floor(x); }

// fmod keeps the sign of its argument, so a negative remainder needs one more turn: -pi/2 becomes
// 3 pi/2.
double wrap_angle(double a) {
  a = std::fmod(a, two_pi);
  return a < 0 ? a + two_pi : a;
}

// Parameters: mean, then frequency, cosine and sine coefficient of each term.
struct Model {
  // The size is 3 * terms + 1, so size() / 3 in whole numbers is the count of terms: 1 gives 0, 4
  // gives 1, 7 gives 2.
  std::vector<double> x;
};

// The model at tau, a time counted from the epoch and not the original time.
double model_value(const std::vector<double>& x, double tau) {
  double v = x[0];
  for (std::size_t j = 0; j < (x.size() - 1) / 3; ++j) {
    const double a = two_pi * cycle_fraction(x[3 * j + 1] * tau);
    v += x[3 * j + 2] * std::cos(a) + x[3 * j + 3] * std::sin(a);
  }
  return v;
}

// The amplitudes at fixed frequencies, by linear least squares.
std::vector<double> fixed_frequency_fit(const std::vector<double>& tau,
                                        const std::vector<double>& mag,
                                        const std::vector<double>& weight,
                                        const std::vector<double>& frequencies) {
  // With the frequencies held, the model is linear in the mean and in one cosine and one sine
  // coefficient per term, hence two columns per frequency and one of ones. The design matrix is
  // stored row by row, one row per observation.
  const std::size_t p = 2 * frequencies.size() + 1;
  std::vector<double> design(tau.size() * p);
  for (std::size_t i = 0; i < tau.size(); ++i) {
    design[i * p] = 1;
    for (std::size_t j = 0; j < frequencies.size(); ++j) {
      const double a = two_pi * cycle_fraction(frequencies[j] * tau[i]);
      design[i * p + 2 * j + 1] = std::cos(a);
      design[i * p + 2 * j + 2] = std::sin(a);
    }
  }
  const LinearSolution s = solve_linear(design, p, mag, weight);
  // Puts the frequencies back between the solved coefficients, to give the layout that
  // model_value() and joint_fit() index: for two terms, 5 coefficients become 7 parameters.
  std::vector<double> x{s.coefficients[0]};
  for (std::size_t j = 0; j < frequencies.size(); ++j)
    x.insert(x.end(), {frequencies[j], s.coefficients[2 * j + 1], s.coefficients[2 * j + 2]});
  return x;
}

// Every term refined together; where the joint fit fails or lets a frequency
// wander further than the resolution, the frequencies stay where the spectrum
// put them.
Model joint_fit(const std::vector<double>& tau, const std::vector<double>& mag,
                const std::vector<double>& weight, const std::vector<double>& frequencies,
                double resolution) {
  // Both the starting point of the nonlinear fit and the result to fall back on when that fit is
  // refused.
  const std::vector<double> start = fixed_frequency_fit(tau, mag, weight, frequencies);
  const std::size_t n = tau.size(), p = start.size(), terms = (p - 1) / 3;
  // The driver asks for the residuals and then the Jacobian at the same
  // parameters: the cosines and sines of the last parameters are kept for it.
  std::vector<double> last_x, cos_of(n * terms), sin_of(n * terms);
  const bool large = n >= large_fit;
  const ResidualFunction residuals = [&](const double* x, double* f, double* jacobian) {
    // last_x is empty before the first call, so the size test makes that call fill the tables.
    if (last_x.size() != p || !std::equal(x, x + p, last_x.begin())) {
      last_x.assign(x, x + p);
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < terms; ++j) {
          if (large) {
            cos_sin_turns(x[3 * j + 1] * tau[i], cos_of[i * terms + j], sin_of[i * terms + j]);
          } else {
            const double a = two_pi * cycle_fraction(x[3 * j + 1] * tau[i]);
            cos_of[i * terms + j] = std::cos(a);
            sin_of[i * terms + j] = std::sin(a);
          }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
      double v = x[0];
      if (jacobian) jacobian[i * p] = 1;
      for (std::size_t j = 0; j < terms; ++j) {
        const double ca = cos_of[i * terms + j], sa = sin_of[i * terms + j];
        v += x[3 * j + 2] * ca + x[3 * j + 3] * sa;
        if (jacobian) {
          // The derivative by frequency of a cos(2 pi f tau) + b sin(2 pi f tau). The factor tau
          // must be the full time, not a fraction of a cycle.
          jacobian[i * p + 3 * j + 1] = two_pi * tau[i] * (-x[3 * j + 2] * sa + x[3 * j + 3] * ca);
          jacobian[i * p + 3 * j + 2] = ca;
          jacobian[i * p + 3 * j + 3] = sa;
        }
      }
      // Model less observation, so the model's derivatives above serve as the Jacobian without a
      // change of sign. The residuals kept by prewhiten() have the opposite sign.
      f[i] = v - mag[i];
    }
  };
  // Large fits by the normal equations (sinusoids that the spectrum resolves
  // are far from collinear); below, by QR as always.
  const NonlinearSolution s = solve_nonlinear(residuals, n, start, weight, 200, large);
  bool good = s.converged && std::isfinite(s.chi2);
  // Each frequency is held against its own starting value, and a single one that is not finite or
  // has moved by the resolution or more discards the whole joint fit, not just that term.
  for (std::size_t j = 0; good && j < frequencies.size(); ++j)
    good = std::isfinite(s.x[3 * j + 1]) && std::abs(s.x[3 * j + 1] - frequencies[j]) < resolution;
  return {good ? s.x : start};
}

// The peak's frequency between its grid neighbours, by a parabola through the three.
double refined_peak(const AmplitudeSpectrum& s, std::size_t i) {
  // A peak at either end of the grid has only one neighbour, so it stays on its grid point.
  if (i == 0 || i + 1 >= s.amplitude.size()) return s.frequency(i);
  const double l = s.amplitude[i - 1], c = s.amplitude[i], r = s.amplitude[i + 1];
  const double d = l - 2 * c + r;
  // Without a downward curvature there is no maximum to find; the negated test also catches NaN.
  if (!(d < 0)) return s.frequency(i);
  // With neighbours 1 and 2 around a peak of 3, d is -3 and the shift is 0.5 * (1 - 2) / -3, a
  // sixth of a step towards the higher neighbour.
  return s.frequency(i) + 0.5 * s.step * (l - r) / d;
}

// Compares frequency k with twice each earlier one and with the sums and differences of each
// earlier pair. The closest candidate nearer than the resolution wins, the first tried on a tie,
// and no match leaves the text empty.
std::string combination_of(const std::vector<PrewhitenFrequency>& found, std::size_t k,
                           double resolution) {
  std::string best;
  double best_gap = resolution;
  const double f = found[k].frequency;
  const auto consider = [&](double candidate, std::string label) {
    const double gap = std::abs(f - candidate);
    if (gap < best_gap) best_gap = gap, best = std::move(label);
  };
  // Labels are built by append: g++ 12 warns falsely on "2" + std::string.
  const auto label = [](std::size_t a, const char* op, std::size_t b) {
    std::string text;
    // A second number of 0 marks the doubled frequency, which is free for this as the numbers in
    // labels start at 1: (0, "", 0) gives "2f1", (1, "-", 1) gives "f2-f1".
    if (b == 0) text.append("2");
    text.append("f").append(std::to_string(a + 1));
    if (b != 0) text.append(op).append("f").append(std::to_string(b));
    return text;
  };
  for (std::size_t i = 0; i < k; ++i) {
    consider(2 * found[i].frequency, label(i, "", 0));
    for (std::size_t j = i + 1; j < k; ++j) {
      consider(found[i].frequency + found[j].frequency, label(i, "+", j + 1));
      const bool j_higher = found[j].frequency > found[i].frequency;
      consider(std::abs(found[j].frequency - found[i].frequency),
               j_higher ? label(j, "-", i + 1) : label(i, "-", j + 1));
    }
  }
  return best;
}

double mean_amplitude(const AmplitudeSpectrum& s) {
  double sum = 0;
  for (double a : s.amplitude) sum += a;
  return s.amplitude.empty() ? 0 : sum / static_cast<double>(s.amplitude.size());
}

}  // namespace

Prewhitening prewhiten(const std::vector<double>& time, const std::vector<double>& mag,
                       const std::vector<double>& mag_err, const PrewhitenOptions& options) {
  const std::size_t n = time.size();
  check_observations(time, mag, mag_err);
  if (n < min_band_observations)
    throw RunError(ErrorNumber::period, "prewhitening needs at least " +
                                            std::to_string(min_band_observations) +
                                            " observations, not " + std::to_string(n));
  if (!(options.snr > 0) || !(options.noise_window > 0))
    throw RunError(ErrorNumber::period, "the S/N limit and the noise window must be above 0");
  std::vector<double> weight;
  // Without errors the weights stay empty, which the code below reads as a weight of 1 for each
  // observation.
  for (double e : mag_err) weight.push_back(1 / (e * e));

  Prewhitening out;
  out.observations = n;
  out.weighted = !weight.empty();
  // Taken from the extremes, so the baseline does not depend on the order of the times.
  const auto [t_first, t_last] = std::minmax_element(time.begin(), time.end());
  out.baseline = *t_last - *t_first;
  GridOptions grid_options;
  grid_options.min_period = options.min_period;
  grid_options.max_period = options.max_period;
  grid_options.oversample = options.oversample;
  const FrequencyGrid grid = make_frequency_grid(out.baseline, grid_options);
  out.f_min = grid.f_min;
  out.step = grid.step;
  out.f_max = grid.at(grid.count - 1);
  const double resolution = 1 / out.baseline;

  double sum_w = 0, sum_wt = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = weight.empty() ? 1.0 : weight[i];
    sum_w += w;
    sum_wt += w * time[i];
  }
  // The weighted mean time. Counting times from the middle of the data keeps the fitted
  // frequencies and phases from being strongly correlated.
  out.epoch = sum_wt / sum_w;
  std::vector<double> tau(n);
  for (std::size_t i = 0; i < n; ++i) tau[i] = time[i] - out.epoch;

  const bool large = n >= large_fit;
  // Large spectra come from the non-uniform FFT; the peak taken from one is
  // then summed exactly, so that the frequencies are those the exact
  // spectrum gives.
  const auto spectrum = [&](const std::vector<double>& values) {
    ApproximateSpectrum s = fast_amplitude_spectrum(tau, values, weight, grid.f_min, grid.step,
                                                    grid.count, options.threads);
    if (s.error > 0) {
      std::vector<double>& a = s.spectrum.amplitude;
      const double top = *std::max_element(a.begin(), a.end());
      // Only where the transform is within twice its error of its highest
      // value can the exact spectrum be highest; those and their neighbours
      // take their exact values.
      std::vector<std::size_t> near;
      // The neighbours are made exact as well because refined_peak() puts its parabola through
      // them.
      for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] >= top - 2 * s.error) near.push_back(i);
      for (std::size_t k = 0; k < near.size();) {
        // Runs that touch or overlap are merged and summed once: points 5 and 8 give the single
        // run 4 to 9, while 5 and 9 give 4 to 6 and 8 to 10.
        std::size_t first = near[k] == 0 ? 0 : near[k] - 1, last = near[k] + 1;
        while (++k < near.size() && near[k] <= last + 2) last = near[k] + 1;
        last = std::min(last, a.size() - 1);
        const std::vector<double> exact =
            exact_amplitudes(tau, values, weight, grid.f_min, grid.step, first, last, large);
        std::copy(exact.begin(), exact.end(), a.begin() + static_cast<std::ptrdiff_t>(first));
      }
    }
    return std::move(s.spectrum);
  };
  const auto noise_at = [&](const std::vector<double>& values, double f) {
    // Near zero frequency the window is cut off at one grid step, so the mean is then taken over a
    // narrower, lopsided range.
    const double low = std::max(grid.step, f - options.noise_window / 2);
    const double high = f + options.noise_window / 2;
    const auto count = static_cast<std::size_t>((high - low) / grid.step) + 1;
    return mean_amplitude(
        fast_amplitude_spectrum(tau, values, weight, low, grid.step, count, 1).spectrum);
  };

  std::vector<double> residual = mag;
  std::vector<double> model{0};
  {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += (weight.empty() ? 1.0 : weight[i]) * mag[i];
    // The model without terms is the weighted mean, which is also what remains if no peak is
    // accepted.
    model[0] = s / sum_w;
  }
  for (std::size_t i = 0; i < n; ++i) residual[i] = mag[i] - model[0];
  AmplitudeSpectrum current = spectrum(residual);
  if (options.keep_spectra) out.spectra.push_back(current);

  while (model.size() / 3 < options.max_frequencies) {
    const std::size_t found = model.size() / 3;
    if (options.progress && !options.progress(found, options.max_frequencies)) {
      // A fresh object, so that nothing found so far leaks into a cancelled result.
      Prewhitening cancelled;
      cancelled.cancelled = true;
      return cancelled;
    }
    // Each term takes three parameters; leave the fit some freedom.
    if (3 * (found + 1) + 1 >= n / 2) break;
    const auto top = std::max_element(current.amplitude.begin(), current.amplitude.end());
    const double candidate =
        refined_peak(current, static_cast<std::size_t>(top - current.amplitude.begin()));
    std::vector<double> frequencies;
    for (std::size_t j = 0; j < found; ++j) frequencies.push_back(model[3 * j + 1]);
    // The candidate goes last, so its parameters start at 3 * found + 1 in the joint fit.
    frequencies.push_back(candidate);
    const Model joint = joint_fit(tau, mag, weight, frequencies, resolution);
    std::vector<double> next_residual(n);
    for (std::size_t i = 0; i < n; ++i) next_residual[i] = mag[i] - model_value(joint.x, tau[i]);
    const double f_new = joint.x[3 * found + 1];
    const double amplitude = std::hypot(joint.x[3 * found + 2], joint.x[3 * found + 3]);
    // Measured with the candidate already taken out, so that its own peak does not raise the noise
    // it is judged by.
    const double noise = noise_at(next_residual, f_new);
    const double snr = noise > 0 ? amplitude / noise : 0;
    // Also ends the search when the ratio is NaN. The model and residuals are replaced only below,
    // so they still describe the accepted terms alone.
    if (!(snr >= options.snr)) {
      out.rejected.frequency = f_new;
      out.rejected.amplitude = amplitude;
      out.rejected.noise = noise;
      out.rejected.snr = snr;
      break;
    }
    model = joint.x;
    residual = std::move(next_residual);
    current = spectrum(residual);
    if (options.keep_spectra) out.spectra.push_back(current);
  }

  out.residuals = residual;
  double sum_sq = 0, sum_wsq = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum_sq += residual[i] * residual[i];
    sum_wsq += (weight.empty() ? 1.0 : weight[i]) * residual[i] * residual[i];
  }
  out.rms = std::sqrt(sum_sq / static_cast<double>(n));
  out.sigma = std::sqrt(sum_wsq / sum_w);
  out.mean = model[0];
  const double nn = static_cast<double>(n);
  for (std::size_t j = 0; 3 * j + 1 < model.size(); ++j) {
    PrewhitenFrequency f;
    f.frequency = model[3 * j + 1];
    const double a = model[3 * j + 2], b = model[3 * j + 3];
    f.amplitude = std::hypot(a, b);
    // A sin(x + phi) has cosine coefficient A sin(phi) and sine coefficient A cos(phi), hence the
    // cosine coefficient comes first: a = 1, b = 0 gives pi/2, a pure cosine.
    f.phase = wrap_angle(std::atan2(a, b));
    f.amplitude_err = std::sqrt(2 / nn) * out.sigma;
    f.phase_err = f.amplitude_err / f.amplitude;
    f.frequency_err =
        std::sqrt(6 / nn) * out.sigma / (std::numbers::pi * out.baseline * f.amplitude);
    // As Breger et al. did: the noise of the final residuals, around each frequency.
    f.noise = noise_at(residual, f.frequency);
    // Can differ from the ratio that admitted the term, since later fits change both its amplitude
    // and the residuals.
    f.snr = f.amplitude / f.noise;
    out.frequencies.push_back(f);
  }
  // Done after the last fit because each joint fit may move the earlier frequencies too.
  for (std::size_t k = 0; k < out.frequencies.size(); ++k)
    out.frequencies[k].combination = combination_of(out.frequencies, k, resolution);
  return out;
}

// Takes t on the same scale as the observations' times and subtracts the epoch itself.
double prewhitening_value(const Prewhitening& result, double t) {
  double v = result.mean;
  const double tau = t - result.epoch;
  for (const PrewhitenFrequency& f : result.frequencies)
    v += f.amplitude * std::sin(two_pi * cycle_fraction(f.frequency * tau) + f.phase);
  return v;
}

}  // namespace tessivar
