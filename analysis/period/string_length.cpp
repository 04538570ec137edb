// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The string length: the observations joined in order of phase, and how
// far the string from each to the next rises and falls. No light-curve
// shape is assumed, which suits eclipses and other shapes a few harmonics
// draw badly.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "analysis/period/model.h"

namespace tessivar::period_search {
namespace {

// Lafler and Kinman's statistic, pooled over the bands: the sum of the
// squared differences of neighbours in phase, the last with the first,
// over twice the sum of squares about each band's mean. It is about 1 for
// noise and near 0 at the period; power is 1 minus it.
class StringLength final : public Model {
 public:
  StringLength(std::vector<Prepared> bands, const FrequencyGrid& grid) : grid_(grid) {
    for (Prepared& p : bands) {
      // Plain magnitudes about the plain mean, as for phase dispersion.
      Band b;
      b.t = std::move(p.t);
      b.y = std::move(p.y);
      centre_on_plain_mean(b.y, total_);
      observations_ += b.t.size();
      bands_.push_back(std::move(b));
    }
  }

  struct StringScratch : Scratch {
    std::vector<std::pair<double, double>> folded;
  };

  std::unique_ptr<Scratch> scratch() const override { return std::make_unique<StringScratch>(); }

  void evaluate(std::size_t first, std::size_t count, double* power,
                Scratch& scratch) const override {
    auto& sc = static_cast<StringScratch&>(scratch);
    for (std::size_t k = 0; k < count; ++k) power[k] = at(grid_.at(first + k), sc);
  }

  double power_at(double f) const override {
    StringScratch sc;
    return at(f, sc);
  }

  std::size_t observations() const override {
    // A sort a frequency: costlier than a sum by the logarithm of the count.
    return observations_ *
           static_cast<std::size_t>(std::max(1.0, std::log2(static_cast<double>(observations_))));
  }

 private:
  struct Band {
    std::vector<double> t, y;
  };

  double at(double f, StringScratch& sc) const {
    if (!(total_ > 0)) return 0;
    double length = 0;
    for (const Band& b : bands_) {
      sc.folded.resize(b.t.size());
      for (std::size_t i = 0; i < b.t.size(); ++i) {
        const double turns = f * b.t[i];
        sc.folded[i] = {turns - std::floor(turns), b.y[i]};
      }
      std::sort(sc.folded.begin(), sc.folded.end());
      for (std::size_t i = 0; i < sc.folded.size(); ++i) {
        const double d = sc.folded[(i + 1) % sc.folded.size()].second - sc.folded[i].second;
        length += d * d;
      }
    }
    return 1 - length / (2 * total_);
  }

  FrequencyGrid grid_;
  std::vector<Band> bands_;
  double total_ = 0;
  std::size_t observations_ = 0;
};

}  // namespace

std::unique_ptr<Model> string_length_model(std::vector<Prepared> bands, const FrequencyGrid& grid) {
  return std::make_unique<StringLength>(std::move(bands), grid);
}

}  // namespace tessivar::period_search
