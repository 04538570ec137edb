// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The ls method's harmonic models (HarmonicTerms) as a Model: a run of grid
// frequencies from the harmonic sums of each band, then the fit at each.
#include <memory>
#include <vector>

#include "analysis/period/harmonic_model.h"
#include "analysis/period/harmonic_sums.h"
#include "analysis/period/model.h"

namespace tessivar::period_search {
namespace {

// Any HarmonicTerms over one band or several, the bands weighed together by
// their raw weights.
class Harmonic final : public Model {
 public:
  Harmonic(const std::vector<Prepared>& bands, const FrequencyGrid& grid,
           const HarmonicTerms& terms)
      : grid_(grid), terms_(terms) {
    // Each band's weights are scaled by its part of the total raw weight, so raw weight sums of
    // 300 and 100 give shares of 0.75 and 0.25.
    double total = 0;
    for (const Prepared& p : bands) total += p.weight_sum;
    for (const Prepared& p : bands) {
      const double share = p.weight_sum / total;
      Band b;
      b.t = p.t;
      b.w.resize(p.w.size());
      b.wy.resize(p.w.size());
      for (std::size_t i = 0; i < p.w.size(); ++i) {
        b.w[i] = p.w[i] * share;
        b.wy[i] = b.w[i] * p.y[i];
      }
      // The band's yy takes the same share as its weights, which keeps it on one scale with the
      // sums built from w and wy.
      fit_bands_.push_back({share, p.yy * share});
      observations_ += p.t.size();
      bands_.push_back(std::move(b));
    }
  }

  // The buffers that a run overwrites, kept out of the model so that threads can evaluate one
  // const model at once, each with its own scratch.
  struct HarmonicScratch : Scratch {
    HarmonicScratch(const HarmonicTerms& terms, const std::vector<FitBand>& bands)
        : fit(terms, bands, terms.harmonics()), sums(bands.size()), records(bands.size()) {}
    HarmonicFit fit;
    std::vector<HarmonicSums> sums;
    std::vector<const double*> records;
  };

  std::unique_ptr<Scratch> scratch() const override {
    return std::make_unique<HarmonicScratch>(terms_, fit_bands_);
  }

  // The scratch must come from this class's scratch(), since the cast is unchecked.
  void evaluate(std::size_t first, std::size_t count, double* power,
                Scratch& scratch) const override {
    on(grid_.at(first), grid_.step, count, power, static_cast<HarmonicScratch&>(scratch));
  }

  double power_at(double f) const override {
    double at = 0;
    powers_on(f, 0, 1, &at);
    return at;
  }

  // Frequencies need not lie on the grid; the scratch is built anew on each call.
  void powers_on(double f0, double step, std::size_t count, double* out) const override {
    HarmonicScratch sc(terms_, fit_bands_);
    on(f0, step, count, out, sc);
  }

  // A measure of work, not a plain count: 1000 observations with 4 harmonics give 4000, for which
  // evaluate_grid takes blocks of 1000 frequencies.
  std::size_t observations() const override {
    return observations_ * static_cast<std::size_t>(terms_.harmonics());
  }

 private:
  struct Band {
    std::vector<double> t, w, wy;
  };

  // Sums for the whole run are made band by band first, then each frequency is fitted from all
  // bands together.
  void on(double f0, double step, std::size_t count, double* out, HarmonicScratch& sc) const {
    const int h = terms_.harmonics();
    for (std::size_t b = 0; b < bands_.size(); ++b)
      harmonic_sums({bands_[b].t, bands_[b].w, bands_[b].wy}, h, f0, step, count, sc.sums[b]);
    for (std::size_t k = 0; k < count; ++k) {
      // Records follow the order of fit_bands_, and point into sums that the next run refills.
      for (std::size_t b = 0; b < bands_.size(); ++b) sc.records[b] = sc.sums[b].at(k);
      out[k] = sc.fit.power(sc.records);
    }
  }

  FrequencyGrid grid_;
  HarmonicTerms terms_;
  std::vector<Band> bands_;
  std::vector<FitBand> fit_bands_;
  std::size_t observations_ = 0;
};

}  // namespace

std::unique_ptr<Model> harmonic_model(const std::vector<Prepared>& bands, const FrequencyGrid& grid,
                                      const HarmonicTerms& terms) {
  return std::make_unique<Harmonic>(bands, grid, terms);
}

}  // namespace tessivar::period_search
