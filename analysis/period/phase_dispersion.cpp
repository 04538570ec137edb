// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <cstdint>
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
      Band b;
      b.t = std::move(p.t);
      b.y = std::move(p.y);
      centre_on_plain_mean(b.y, total);
      b.step.resize(b.t.size());
      for (std::size_t i = 0; i < b.t.size(); ++i) b.step[i] = fixed_turn(grid.step, b.t[i]);
      n += b.t.size();
      bands_.push_back(std::move(b));
    }
    total_ = total;
    total_dof_ = static_cast<double>(n - bands_.size());
    observations_ = n;
  }

  struct PdmScratch : Scratch {
    double count[bins], sum[bins], sum2[bins];
    std::vector<std::uint64_t> phase;  // per observation, for the grid
    // Two tables, for the even and the odd observations, so that neighbours
    // falling into one bin do not wait on each other's sums.
    std::uint32_t counts[2][bins];
    double sums[2][bins][2];
  };

  std::unique_ptr<Scratch> scratch() const override {
    auto s = std::make_unique<PdmScratch>();
    std::size_t most = 0;
    for (const Band& b : bands_) most = std::max(most, b.t.size());
    s->phase.resize(most);
    return s;
  }

  // The grid: each observation's phase a 64-bit fraction of a turn, seeded at
  // the run's first frequency and advanced by its grid step exactly modulo
  // one turn, then its bin from the top bits, without floor or division.
  // Phases agree with the direct evaluation's to about 1e-12 of a turn (its
  // own rounding), and the peaks are refined by the direct evaluation.
  void evaluate(std::size_t first, std::size_t count, double* power,
                Scratch& scratch) const override {
    auto& sc = static_cast<PdmScratch&>(scratch);
    std::vector<double> within(count, 0.0), within_dof(count, 0.0);
    const double f0 = grid_.at(first);
    for (const Band& b : bands_) {
      const std::size_t n = b.t.size();
      std::uint64_t* phase = sc.phase.data();
      for (std::size_t i = 0; i < n; ++i) phase[i] = fixed_turn(f0, b.t[i]) + half_bin;
      for (std::size_t k = 0; k < count; ++k) {
        std::fill(&sc.counts[0][0], &sc.counts[0][0] + 2 * bins, 0u);
        std::fill(&sc.sums[0][0][0], &sc.sums[0][0][0] + 4 * bins, 0.0);
        std::size_t i = 0;
        for (; i + 2 <= n; i += 2)
          for (std::size_t h = 0; h < 2; ++h) {
            const std::size_t bin = bin_of(phase[i + h]);
            const double y = b.y[i + h];
            ++sc.counts[h][bin];
            sc.sums[h][bin][0] += y;
            sc.sums[h][bin][1] += y * y;
            phase[i + h] += b.step[i + h];
          }
        for (; i < n; ++i) {
          const std::size_t bin = bin_of(phase[i]);
          const double y = b.y[i];
          ++sc.counts[0][bin];
          sc.sums[0][bin][0] += y;
          sc.sums[0][bin][1] += y * y;
          phase[i] += b.step[i];
        }
        double w = 0, dof = 0;
        for (std::size_t j = 0; j < static_cast<std::size_t>(bins); ++j) {
          const std::uint32_t c = sc.counts[0][j] + sc.counts[1][j];
          const double sum = sc.sums[0][j][0] + sc.sums[1][j][0];
          const double sum2 = sc.sums[0][j][1] + sc.sums[1][j][1];
          // An empty bin adds nothing: its sums are zero.
          w += sum2 - sum * sum / static_cast<double>(std::max(c, 1u));
          dof += static_cast<double>(c) - (c > 0 ? 1 : 0);
        }
        within[k] += w;
        within_dof[k] += dof;
      }
    }
    for (std::size_t k = 0; k < count; ++k) power[k] = theta_power(within[k], within_dof[k]);
  }

  double power_at(double f) const override {
    PdmScratch sc;
    return at(f, sc);
  }

  std::size_t observations() const override { return observations_; }

 private:
  struct Band {
    std::vector<double> t, y;
    std::vector<std::uint64_t> step;  // each observation's phase advance per grid step
  };

  // Half a bin: bins are centred on their phases.
  static constexpr std::uint64_t half_bin = 0xFFFF'FFFF'FFFF'FFFFull / (2 * bins);

  // The fractional turns of f t as a 64-bit fraction, from an error-free
  // product; whole turns drop out in the wrap-around of the integer.
  static std::uint64_t fixed_turn(double f, double t) {
    const double p = f * t, p_lo = std::fma(f, t, -p);
    double turn = (p - std::floor(p)) + p_lo;
    turn -= std::floor(turn);  // in [0, 1]
    return static_cast<std::uint64_t>(std::ldexp(turn, 62)) << 2;
  }

  static std::size_t bin_of(std::uint64_t phase) {
    // floor(phase * bins / 2^64), exactly, in two 32-bit halves.
    const std::uint64_t hi = phase >> 32, lo = phase & 0xFFFF'FFFFu;
    return static_cast<std::size_t>((hi * bins + ((lo * bins) >> 32)) >> 32);
  }

  double theta_power(double within, double within_dof) const {
    if (!(within_dof > 0) || !(total_ > 0)) return 0;
    return 1 - (within / within_dof) / (total_ / total_dof_);
  }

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
    return theta_power(within, within_dof);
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
