// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "analysis/period/model.h"

namespace tessivar::period_search {
namespace {

// Phase dispersion over the 0.01 bins centred on phases 0.00 .. 0.99, each
// holding the phases within 0.005 of its centre (Stellingwerf 1978).
class PhaseDispersion final : public Model {
 public:
  static constexpr int bins = 100;

  PhaseDispersion(std::vector<Prepared> bands, const FrequencyGrid& grid) : grid_(grid) {
    double total = 0;
    std::size_t n = 0;
    for (Prepared& p : bands) {
      // Plain magnitudes about the plain mean: the dispersion is unweighted.
      double mean = 0;
      for (double& y : p.y) mean += y;
      mean /= static_cast<double>(p.y.size());
      Band b;
      b.t = std::move(p.t);
      b.y = std::move(p.y);
      for (double& y : b.y) {
        y -= mean;
        total += y * y;
      }
      n += b.t.size();
      bands_.push_back(std::move(b));
    }
    total_ = total;
    total_dof_ = static_cast<double>(n - bands_.size());
    observations_ = n;
  }

  struct PdmScratch : Scratch {
    double count[bins], sum[bins], sum2[bins];
  };

  std::unique_ptr<Scratch> scratch() const override { return std::make_unique<PdmScratch>(); }

  void evaluate(std::size_t first, std::size_t count, double* power,
                Scratch& scratch) const override {
    auto& sc = static_cast<PdmScratch&>(scratch);
    for (std::size_t k = 0; k < count; ++k) power[k] = at(grid_.at(first + k), sc);
  }

  double power_at(double f) const override {
    PdmScratch sc;
    return at(f, sc);
  }

  std::size_t observations() const override { return observations_; }

 private:
  struct Band {
    std::vector<double> t, y;
  };

  double at(double f, PdmScratch& sc) const {
    double within = 0, within_dof = 0;
    for (const Band& b : bands_) {
      std::fill(std::begin(sc.count), std::end(sc.count), 0.0);
      std::fill(std::begin(sc.sum), std::end(sc.sum), 0.0);
      std::fill(std::begin(sc.sum2), std::end(sc.sum2), 0.0);
      const std::size_t n = b.t.size();
      for (std::size_t i = 0; i < n; ++i) {
        const double x = f * b.t[i];
        const double phase = x - std::floor(x);
        int bin = static_cast<int>(phase * bins + 0.5);
        if (bin >= bins) bin -= bins;
        const double y = b.y[i];
        sc.count[bin] += 1;
        sc.sum[bin] += y;
        sc.sum2[bin] += y * y;
      }
      for (int j = 0; j < bins; ++j) {
        if (sc.count[j] == 0) continue;
        within += sc.sum2[j] - sc.sum[j] * sc.sum[j] / sc.count[j];
        within_dof += sc.count[j] - 1;
      }
    }
    if (!(within_dof > 0) || !(total_ > 0)) return 0;
    return 1 - (within / within_dof) / (total_ / total_dof_);
  }

  FrequencyGrid grid_;
  std::vector<Band> bands_;
  double total_ = 0, total_dof_ = 0;
  std::size_t observations_ = 0;
};

}  // namespace

std::unique_ptr<Model> phase_dispersion_model(std::vector<Prepared> bands,
                                              const FrequencyGrid& grid) {
  return std::make_unique<PhaseDispersion>(std::move(bands), grid);
}

}  // namespace tessivar::period_search
