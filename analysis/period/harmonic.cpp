// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The ls method's harmonic models (HarmonicTerms) as a Model: a run of grid
// frequencies from the harmonic sums of each band, then the fit at each; or
// the whole grid's sums by non-uniform FFT, then the same fit at each.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/period/harmonic_model.h"
#include "analysis/period/harmonic_sums.h"
#include "analysis/period/model.h"
#include "analysis/period/nufft.h"

namespace tessivar::period_search {
namespace {

// Any HarmonicTerms over one band or several, the bands weighed together by
// their raw weights.
class Harmonic final : public Model {
 public:
  Harmonic(const std::vector<Prepared>& bands, const FrequencyGrid& grid,
           const HarmonicTerms& terms)
      : grid_(grid), terms_(terms) {
    double total = 0;
    for (const Prepared& p : bands) total += p.weight_sum;
    for (const Prepared& p : bands) {
      const double share = p.weight_sum / total;
      Band b;
      b.t = p.t;
      b.y = p.y;
      b.w.resize(p.w.size());
      b.wy.resize(p.w.size());
      for (std::size_t i = 0; i < p.w.size(); ++i) {
        b.w[i] = p.w[i] * share;
        b.wy[i] = b.w[i] * p.y[i];
      }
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

  // Every sum a band's fit uses at h f comes from the weights' harmonics 1..2H
  // and the weighted magnitudes' 1..H, so 3H transforms a band give the grid's
  // records; the fit at each frequency is then the sweep's, unchanged.
  bool evaluate_by_fft(std::vector<double>& power, unsigned threads) const override {
    const int h = terms_.harmonics();
    const std::size_t record = 6 * static_cast<std::size_t>(h), nb = bands_.size();
    threads = std::max(threads, 1u);
    const std::size_t chunk = chunk_frequencies();
    std::vector<HarmonicGridSums> sums(nb);
    // One fit and one set of records per thread, made before any starts.
    struct Worker {
      HarmonicFit fit;
      std::vector<double> records, lanes;  // one frequency's, and four interleaved
      std::vector<const double*> at, at_lanes;
    };
    std::vector<Worker> workers;
    for (unsigned i = 0; i < threads; ++i)
      workers.push_back({HarmonicFit(terms_, fit_bands_, h), std::vector<double>(nb * record),
                         std::vector<double>(4 * nb * record), std::vector<const double*>(nb),
                         std::vector<const double*>(nb)});
    for (Worker& w : workers)
      for (std::size_t b = 0; b < nb; ++b) {
        w.at[b] = w.records.data() + b * record;
        w.at_lanes[b] = w.lanes.data() + 4 * b * record;
      }
    for (std::size_t first = 0; first < grid_.count; first += chunk) {
      const std::size_t count = std::min(chunk, grid_.count - first);
      const NufftGrid grid{grid_.at(first), grid_.step, count};
      for (std::size_t b = 0; b < nb; ++b)
        sums[b] = harmonic_grid_sums(bands_[b].t, bands_[b].w, bands_[b].y, grid,
                                     static_cast<unsigned>(h), {fft_tolerance, threads});
      // Frequency k's record of band b, with its values `stride` apart.
      const auto fill = [&](std::size_t b, std::size_t k, double* r, std::size_t stride) {
        for (int m = 1; m <= 2 * h; ++m) {
          const auto v = sums[b].w_at(static_cast<unsigned>(m), k);
          r[stride * static_cast<std::size_t>(m - 1)] = v.real();
          r[stride * static_cast<std::size_t>(2 * h + m - 1)] = v.imag();
        }
        for (int m = 1; m <= h; ++m) {
          const auto v = sums[b].wy_at(static_cast<unsigned>(m), k);
          r[stride * static_cast<std::size_t>(4 * h + m - 1)] = v.real();
          r[stride * static_cast<std::size_t>(5 * h + m - 1)] = v.imag();
        }
      };
      const auto fit_run = [&](Worker& worker, std::size_t lo, std::size_t hi) {
        std::size_t k = lo;
        for (; k + 4 <= hi; k += 4) {
          for (std::size_t b = 0; b < nb; ++b)
            for (std::size_t l = 0; l < 4; ++l)
              fill(b, k + l, worker.lanes.data() + 4 * b * record + l, 4);
          if (!worker.fit.powers4(worker.at_lanes, power.data() + first + k)) break;
        }
        for (; k < hi; ++k) {
          for (std::size_t b = 0; b < nb; ++b) fill(b, k, worker.records.data() + b * record, 1);
          power[first + k] = worker.fit.power(worker.at);
        }
      };
      const std::size_t per = (count + threads - 1) / threads;
      std::vector<std::thread> running;
      running.reserve(threads);  // no allocation once threads run
      std::size_t lo = per;
      try {
        for (unsigned i = 1; i < threads && lo < count; ++i, lo += per)
          running.emplace_back(fit_run, std::ref(workers[i]), lo, std::min(count, lo + per));
      } catch (const std::system_error&) {
        // Fewer threads than asked: this one takes what the others could not.
      }
      fit_run(workers[0], 0, std::min(count, per));
      fit_run(workers[0], lo, count);
      for (std::thread& t : running) t.join();
    }
    return true;
  }

  // A visit is one observation and harmonic: some 0.5-0.65 ns with three to
  // five harmonics, as measured.
  double visit_cost() const override { return 0.55; }

  double fft_cost() const override {
    const int h = terms_.harmonics();
    const std::size_t chunk = chunk_frequencies();
    const double chunks = std::ceil(static_cast<double>(grid_.count) / static_cast<double>(chunk));
    double cost = 0;
    for (const Band& b : bands_)
      cost += chunks * nufft_cost(b.t.size(), 3 * static_cast<std::size_t>(h),
                                  std::min(chunk, grid_.count), fft_tolerance);
    // The fit: per band and frequency, about 1 ns a basis function squared
    // four frequencies at a time, 2.7 ns one at a time, as measured.
    const double basis = 1 + 2.0 * h;
    const bool lanes = HarmonicFit::has_powers4(terms_);
    return cost + static_cast<double>(grid_.count) * static_cast<double>(bands_.size()) *
                      (lanes ? 1.0 : 2.7) * basis * basis;
  }

  // The fit divides by sums whose errors it can magnify where the basis is
  // nearly degenerate, so they are asked for closer than the sinusoid's.
  static constexpr double fft_tolerance = 1e-11;

  struct Band {
    std::vector<double> t, y, w, wy;
  };

  // Frequencies transformed at once: the sums of every band take some 48 H
  // bytes a frequency each, held to about 256 MB.
  std::size_t chunk_frequencies() const {
    const double bytes = 48.0 * terms_.harmonics() * static_cast<double>(bands_.size());
    return std::max<std::size_t>(static_cast<std::size_t>(256e6 / bytes), 1 << 14);
  }

  // Each band's rotation by one step, kept for the step last asked for: the
  // grid's blocks share one, and so do the fine scans around candidates.
  struct Rotation {
    double step = 0;
    std::vector<std::vector<double>> cos, sin;
  };
  std::shared_ptr<const Rotation> rotation_for(double step) const {
    {
      const std::lock_guard lock(rotation_lock_);
      if (rotation_ && rotation_->step == step) return rotation_;
    }
    auto r = std::make_shared<Rotation>();
    r->step = step;
    r->cos.resize(bands_.size());
    r->sin.resize(bands_.size());
    for (std::size_t b = 0; b < bands_.size(); ++b)
      step_rotation(bands_[b].t, step, r->cos[b], r->sin[b]);
    const std::lock_guard lock(rotation_lock_);
    rotation_ = r;
    return r;
  }

  void on(double f0, double step, std::size_t count, double* out, HarmonicScratch& sc) const {
    const int h = terms_.harmonics();
    const std::shared_ptr<const Rotation> rotation = count > 1 ? rotation_for(step) : nullptr;
    for (std::size_t b = 0; b < bands_.size(); ++b) {
      SumInputs in{bands_[b].t, bands_[b].w, bands_[b].wy};
      if (rotation) in.step_cos = rotation->cos[b], in.step_sin = rotation->sin[b];
      harmonic_sums(in, h, f0, step, count, sc.sums[b]);
    }
    for (std::size_t k = 0; k < count; ++k) {
      for (std::size_t b = 0; b < bands_.size(); ++b) sc.records[b] = sc.sums[b].at(k);
      out[k] = sc.fit.power(sc.records);
    }
  }

  FrequencyGrid grid_;
  HarmonicTerms terms_;
  std::vector<Band> bands_;
  std::vector<FitBand> fit_bands_;
  std::size_t observations_ = 0;
  mutable std::mutex rotation_lock_;
  mutable std::shared_ptr<const Rotation> rotation_;
};

}  // namespace

std::unique_ptr<Model> harmonic_model(const std::vector<Prepared>& bands, const FrequencyGrid& grid,
                                      const HarmonicTerms& terms) {
  return std::make_unique<Harmonic>(bands, grid, terms);
}

}  // namespace tessivar::period_search
