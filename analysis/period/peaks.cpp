// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "analysis/period/model.h"
#include "analysis/period/usable_cpus.h"

namespace tessivar::period_search {

Peak best_on_fine_grid(const Model& model, double lo, double h, std::size_t sub, bool vertex) {
  double fine[65];
  model.powers_on(lo, h, sub + 1, fine);
  std::size_t j = 1;
  for (std::size_t k = 1; k < sub; ++k)
    if (fine[k] > fine[j]) j = k;
  double best_f = lo + h * static_cast<double>(j), best_p = fine[j];
  if (vertex) {
    const double below = fine[j - 1], at = fine[j], above = fine[j + 1];
    const double curvature = below - 2 * at + above;
    if (curvature < 0) {
      const double f = lo + h * (static_cast<double>(j) + 0.5 * (below - above) / curvature);
      const double p = model.power_at(f);
      if (p > best_p) best_p = p, best_f = f;
    }
  }
  return {best_f, 1 / best_f, best_p};
}

void for_each_index(std::size_t count, unsigned threads, double work,
                    const std::function<void(std::size_t)>& task) {
  if (threads == 0) {
    // As for the grid: a thread for every two million observation visits.
    const unsigned cores = usable_cpus();
    threads = static_cast<unsigned>(std::clamp(work / 2e6, 1.0, static_cast<double>(cores)));
  }
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, count));
  std::atomic<std::size_t> next{0};
  std::exception_ptr fault;
  std::mutex fault_lock;
  const auto run = [&] {
    try {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) task(i);
    } catch (...) {
      const std::lock_guard lock(fault_lock);
      if (!fault) fault = std::current_exception();
      next = count;  // the others stop at their next index
    }
  };
  std::vector<std::thread> workers;
  try {
    for (unsigned i = 1; i < threads; ++i) workers.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer threads than asked: the ones running take the rest.
  }
  run();
  for (std::thread& t : workers) t.join();
  if (fault) std::rethrow_exception(fault);
}

std::vector<Peak> find_peaks(const Model& model, PeriodMethod method, const FrequencyGrid& grid,
                             const std::vector<double>& power, std::size_t top, unsigned threads) {
  std::vector<std::size_t> maxima;
  for (std::size_t i = 1; i + 1 < power.size(); ++i)
    if (power[i] > power[i - 1] && power[i] >= power[i + 1]) maxima.push_back(i);
  // Refining may reorder close rivals, so a few more than asked are refined.
  const std::size_t candidates = std::min(maxima.size(), std::max(top, top + 2));  // no wrap
  std::partial_sort(maxima.begin(), maxima.begin() + static_cast<std::ptrdiff_t>(candidates),
                    maxima.end(), [&](std::size_t a, std::size_t b) {
                      return power[a] != power[b] ? power[a] > power[b] : a < b;
                    });
  std::vector<Peak> peaks(candidates);
  constexpr std::size_t sub = 64;
  const double work =
      static_cast<double>(candidates * (sub + 2)) * static_cast<double>(model.observations());
  for_each_index(candidates, threads, work, [&](std::size_t c) {
    const std::size_t i = maxima[c];
    const double lo = grid.at(i - 1), hi = grid.at(i + 1);
    // A fine sub-grid between the neighbours, then (the Lomb-Scargle power
    // being smooth there) the vertex of the parabola through the best three.
    peaks[c] =
        best_on_fine_grid(model, lo, (hi - lo) / sub, sub, method == PeriodMethod::lomb_scargle);
  });
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const Peak& a, const Peak& b) { return a.power > b.power; });
  if (peaks.size() > top) peaks.resize(top);
  return peaks;
}

}  // namespace tessivar::period_search
