// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// What the period search's parts share: the prepared bands, the model a
// method evaluates, and the grid's evaluation and peaks built on it.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/period/periodogram.h"

namespace tessivar::period_search {

constexpr double two_pi = 2 * std::numbers::pi;

std::string text_of(double v);

[[noreturn]] void fail(const std::string& text);

// A band's observations checked, centred in time on t_ref, the magnitudes
// about their weighted mean, and the weights normalised to sum to one.
struct Prepared {
  std::vector<double> t, y, w;
  double weight_sum = 0;  // of 1 / error^2 (of ones without errors)
  double yy = 0;          // sum of w * y^2
};

// The magnitudes less their plain (unweighted) mean, as the methods that
// judge a folded curve's order take them, each square added to squares in
// turn (one running sum over every band).
inline void centre_on_plain_mean(std::vector<double>& y, double& squares) {
  double mean = 0;
  for (const double v : y) mean += v;
  mean /= static_cast<double>(y.size());
  for (double& v : y) {
    v -= mean;
    squares += v * v;
  }
}

// One search's bands, prepared for one method over one grid. evaluate() fills
// power for a run of grid frequencies and is called from several threads at
// once, each with its own Scratch.
class Model {
 public:
  virtual ~Model() = default;
  struct Scratch {
    virtual ~Scratch() = default;
  };
  virtual std::unique_ptr<Scratch> scratch() const = 0;
  virtual void evaluate(std::size_t first, std::size_t count, double* power,
                        Scratch& scratch) const = 0;
  virtual double power_at(double frequency) const = 0;
  // Powers at f0 + k * step for k = 0..count-1, in double precision.
  virtual void powers_on(double f0, double step, std::size_t count, double* out) const {
    for (std::size_t k = 0; k < count; ++k) out[k] = power_at(f0 + step * static_cast<double>(k));
  }
  // Relative cost of one frequency, in observation visits.
  virtual std::size_t observations() const = 0;
  // The whole grid at once from sums by non-uniform FFT, for a method that
  // has them: fills power and returns true; false for a method without.
  virtual bool evaluate_by_fft(std::vector<double>& /*power*/, unsigned /*threads*/) const {
    return false;
  }
  // About how long that takes on one core, in nanoseconds.
  virtual double fft_cost() const { return std::numeric_limits<double>::infinity(); }
  // About how long the direct sweep takes a frequency and observation visit,
  // in nanoseconds, as measured on one core.
  virtual double visit_cost() const { return 0.4; }
};

// The methods, each over bands prepared for it and the grid it will sweep.
std::unique_ptr<Model> lomb_scargle_model(std::vector<Prepared> bands, const FrequencyGrid& grid);
std::unique_ptr<Model> phase_dispersion_model(std::vector<Prepared> bands,
                                              const FrequencyGrid& grid);
// The spectral window at every grid frequency: |sum w exp(2 pi i f t)|^2
// with the weights of every band summing to one, 1 at zero frequency.
std::vector<double> spectral_window(const std::vector<Prepared>& bands, const FrequencyGrid& grid);

std::unique_ptr<Model> string_length_model(std::vector<Prepared> bands, const FrequencyGrid& grid);
std::unique_ptr<Model> box_least_squares_model(const std::vector<Prepared>& bands,
                                               const FrequencyGrid& grid,
                                               std::vector<double> durations);
// The best box of a box_least_squares_model at a frequency; t_ref and unit
// as the bands were prepared with.
TransitBox transit_box(const Model& model, double frequency, double t_ref, double unit);
// The best peaks of a box_least_squares_model's grid power, one a peak's
// width, each refined on finer bins and given its exact box.
std::vector<Peak> box_peaks(const Model& model, const FrequencyGrid& grid,
                            const std::vector<double>& power, std::size_t top, double t_ref,
                            double unit);
std::unique_ptr<Model> harmonic_model(const std::vector<Prepared>& bands, const FrequencyGrid& grid,
                                      const HarmonicTerms& terms);

// About how long the direct sweep of the grid takes on one core, in
// nanoseconds. The automatic choice of the grid's path takes the FFT where
// its cost is the lower.
inline double direct_cost(const Model& model, const FrequencyGrid& grid) {
  return model.visit_cost() * static_cast<double>(model.observations()) *
         static_cast<double>(grid.count);
}

// Evaluates the whole grid, split into blocks that threads take in turn; the
// calling thread reports progress. Returns false when cancelled.
bool evaluate_grid(const Model& model, const FrequencyGrid& grid, unsigned threads,
                   const SearchProgress& progress, std::vector<double>& power);

// The highest power on sub + 1 frequencies from lo in steps of h (sub at most
// 64), the ends left out; with vertex, moved to the vertex of the parabola
// through the best three where that is higher.
Peak best_on_fine_grid(const Model& model, double lo, double h, std::size_t sub, bool vertex);

// task(i) for i = 0..count-1, on up to threads threads (0: as many as work,
// in observation visits, is worth); each result goes where its index says,
// so what it makes does not depend on the threads. The first exception a
// task throws is thrown here once every thread has stopped.
void for_each_index(std::size_t count, unsigned threads, double work,
                    const std::function<void(std::size_t)>& task);

// The best local maxima, each refined between its grid neighbours; threads
// as for_each_index(), for a model whose powers_on() may run on several at
// once.
std::vector<Peak> find_peaks(const Model& model, PeriodMethod method, const FrequencyGrid& grid,
                             const std::vector<double>& power, std::size_t top,
                             unsigned threads = 1);

// The grid's best peaks and the aliases the observing cadence makes of them
// (a day, a sidereal day and a year apart, and twice as far), and half and
// twice their frequency: each refined and ranked by model, the best top
// kept, one per peak's width.
// threads: as for_each_index().
std::vector<Peak> rescore(const Model& model, const FrequencyGrid& grid, double oversample,
                          const std::vector<Peak>& peaks, std::size_t top, unsigned threads = 1);

// Fills each peak's false-alarm probability and uncertainty for the model of
// these terms (an ls model) over these bands.
void qualify(std::vector<Peak>& peaks, const Model& model, const HarmonicTerms& terms,
             const std::vector<Prepared>& bands, const FrequencyGrid& grid);

}  // namespace tessivar::period_search
