// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// After the grid: the best peaks compared with their aliases by a fuller
// model, and each peak's false-alarm probability and uncertainty.
#include <algorithm>
#include <cmath>
#include <string>

#include "analysis/period/harmonic_model.h"
#include "analysis/period/model.h"

namespace tessivar {
namespace period_search {
namespace {

constexpr double days_per_year = 365.25;

// The highest power near f, within two grid steps either side: a fine scan,
// then the vertex of the parabola through the best three.
Peak local_best(const Model& model, double f, double step) {
  constexpr std::size_t sub = 32;
  return best_on_fine_grid(model, f - 2 * step, 4 * step / sub, sub, true);
}

// The grid's best peaks and the aliases the observing cadence makes of them
// (f + d + y / 365.25 c/d for d and y from -2 to 2: a day, a year, and their
// sums, among them the sidereal day, 1 + 1/365.25 c/d, and twice each), and
// half and twice their frequency: each refined and ranked by the fuller model
// (rescore() below), since with a sinusoid an alias of a saw-tooth is often
// as high as the truth.
// What the false-alarm probability and the uncertainty need of the data.
struct Spread {
  std::size_t n = 0;
  double n_effective = 0;  // (sum w)^2 / sum w^2
  double time_sd = 0;      // weighted, over every band
};

Spread spread_of(const std::vector<Prepared>& bands) {
  Spread s;
  double total = 0, mean = 0;
  for (const Prepared& p : bands) total += p.weight_sum;
  for (const Prepared& p : bands)
    for (std::size_t i = 0; i < p.t.size(); ++i) mean += p.w[i] * p.weight_sum / total * p.t[i];
  double var = 0, w2 = 0;
  for (const Prepared& p : bands) {
    s.n += p.t.size();
    for (std::size_t i = 0; i < p.t.size(); ++i) {
      const double w = p.w[i] * p.weight_sum / total;
      var += w * (p.t[i] - mean) * (p.t[i] - mean);
      w2 += w * w;
    }
  }
  s.n_effective = 1 / w2;
  s.time_sd = std::sqrt(var);
  return s;
}

double mean_harmonic_square(const HarmonicTerms& t, std::size_t bands) {
  double sum = 0, count = 0;
  for (int h = 1; h <= t.base; ++h) sum += h * h, count += 1;
  for (int h = 1; h <= t.band; ++h)
    sum += static_cast<double>(bands) * h * h, count += static_cast<double>(bands);
  return count > 0 ? sum / count : 1;
}

}  // namespace

std::vector<Peak> rescore(const Model& model, const FrequencyGrid& grid, double oversample,
                          const std::vector<Peak>& peaks, std::size_t top, unsigned threads) {
  const double f_lo = grid.f_min, f_hi = grid.at(grid.count - 1);
  std::vector<double> candidates;
  // The aliases of the best few: those of a low peak do not outrank the truth.
  constexpr std::size_t aliased = 10;
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const Peak& p = peaks[i];
    if (i >= aliased) {
      candidates.push_back(p.frequency);
      continue;
    }
    for (int day = -2; day <= 2; ++day)
      for (int year = -2; year <= 2; ++year)
        candidates.push_back(p.frequency + day + year / days_per_year);
    candidates.push_back(p.frequency / 2);
    candidates.push_back(p.frequency * 2);
  }
  std::erase_if(candidates, [&](double f) { return !(f >= f_lo && f <= f_hi); });
  std::sort(candidates.begin(), candidates.end());
  std::vector<double> scanned;
  double last = -1;
  for (double f : candidates) {
    if (f - last < grid.step) continue;
    last = f;
    scanned.push_back(f);
  }
  std::vector<Peak> found(scanned.size());
  // Some 34 frequencies each.
  const double work = 34.0 * static_cast<double>(scanned.size() * model.observations());
  for_each_index(scanned.size(), threads, work,
                 [&](std::size_t i) { found[i] = local_best(model, scanned[i], grid.step); });
  std::stable_sort(found.begin(), found.end(),
                   [](const Peak& a, const Peak& b) { return a.power > b.power; });
  // Neighbouring candidates may climb to one maximum, or to the ripples on
  // one peak: keep the best within half a peak's width, 1 / baseline.
  const double width = 0.5 * grid.step * oversample;
  std::vector<Peak> kept;
  for (const Peak& p : found) {
    if (kept.size() == top) break;
    if (std::none_of(kept.begin(), kept.end(),
                     [&](const Peak& k) { return std::abs(k.frequency - p.frequency) < width; }))
      kept.push_back(p);
  }
  return kept;
}

// The false-alarm probability and the period's standard deviation of each
// peak: the chi-square is chi0 (1 - power), so with the errors scaled to the
// scatter about the fit, var(f) = 2 (1 - power) / (dof * -power'').
void qualify(std::vector<Peak>& peaks, const Model& model, const HarmonicTerms& terms,
             const std::vector<Prepared>& bands, const FrequencyGrid& grid) {
  const Spread s = spread_of(bands);
  const std::size_t d = terms.parameters(bands.size());
  const double f_max = grid.at(grid.count - 1);
  const double dof = static_cast<double>(s.n) - static_cast<double>(bands.size() + d);
  // Errors that vary much make a few observations carry the fit: noise then
  // makes peaks as high as with fewer observations, so the probability
  // counts the effective number.
  const std::size_t n_effective = static_cast<std::size_t>(std::floor(s.n_effective + 1e-9));
  for (Peak& p : peaks) {
    p.false_alarm = false_alarm(p.power, n_effective, bands.size(), d, f_max, s.time_sd,
                                mean_harmonic_square(terms, bands.size()));
    const double h = grid.step / 4;
    double at[3];
    model.powers_on(p.frequency - h, h, 3, at);
    const double second = (at[0] - 2 * at[1] + at[2]) / (h * h);
    if (second < 0 && dof > 0) {
      const double sd_f = std::sqrt(2 * std::max(1 - at[1], 0.0) / (dof * -second));
      p.uncertainty = sd_f / (p.frequency * p.frequency);
    }
  }
}

}  // namespace period_search

using period_search::fail;
using period_search::text_of;

HarmonicTerms resolve_model(const ModelChoice& c, std::size_t bands) {
  if (c.nterms && (c.nterms_base || c.nterms_band))
    fail(
        "nterms gives each band harmonics of its own, nterms_base and nterms_band a shape the"
        " bands share: choose one or the other");
  auto count = [](const std::optional<int>& v, int lowest, const char* what) {
    if (v && (*v < lowest || *v > max_nterms))
      fail(std::string(what) + " must be a whole number from " + std::to_string(lowest) + " to " +
           std::to_string(max_nterms) + ", not " + std::to_string(*v));
  };
  count(c.nterms, 1, "nterms");
  count(c.nterms_base, 0, "nterms_base");
  count(c.nterms_band, 0, "nterms_band");
  auto penalty = [](const std::optional<double>& v, const char* what) {
    if (v && !(*v >= 0 && std::isfinite(*v)))
      fail(std::string(what) + " must be a number of 0 or more, not " + text_of(*v));
  };
  penalty(c.shape_penalty, "the shape penalty");
  penalty(c.band_penalty, "the band penalty");
  HarmonicTerms t;
  t.shape_penalty = c.shape_penalty.value_or(default_shape_penalty);
  t.band_penalty = c.band_penalty.value_or(default_band_penalty);
  if (c.nterms) {
    t.base = 0, t.band = *c.nterms;
  } else if (c.nterms_base || c.nterms_band || bands > 1) {
    t.base = c.nterms_base.value_or(default_nterms_base);
    t.band = c.nterms_band.value_or(default_nterms_band);
  } else {
    t.base = 0, t.band = default_nterms;
  }
  if (t.base + t.band == 0)
    fail("the model needs at least one harmonic: nterms_base or nterms_band");
  // One band's own terms and a shared shape are the same terms twice.
  if (bands == 1 && t.base > 0) t.band = std::max(t.base, t.band), t.base = 0;
  return t;
}

}  // namespace tessivar
