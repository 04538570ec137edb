// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// The frequency grid, and its evaluation by a method's model in blocks on threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "analysis/period/model.h"
#include "analysis/period/periodogram.h"
#include "analysis/period/usable_cpus.h"

namespace tessivar {
namespace period_search {
namespace {

// Frequencies evaluated from one set of exact sines and cosines; between
// seeds they advance by rotation, whose rounding drift over at most 8192
// steps stays near 1e-13. Also the unit of work a thread takes and of
// progress: about four million observation visits (a few milliseconds), so
// cancelling answers quickly whatever the number of observations.
std::size_t block_size(std::size_t observations) {
  const std::size_t visits = 4'000'000 / std::max<std::size_t>(observations, 1);
  return std::clamp<std::size_t>(visits, 512, 8192);
}

}  // namespace

// Evaluates the whole grid, split into blocks that threads take in turn; the
// calling thread reports progress. Returns false when cancelled.
bool evaluate_grid(const Model& model, const FrequencyGrid& grid, unsigned threads,
                   const SearchProgress& progress, std::vector<double>& power) {
  using clock = std::chrono::steady_clock;
  constexpr auto report_every = std::chrono::milliseconds(40);
  const std::size_t block_size = period_search::block_size(model.observations());
  const std::size_t blocks = (grid.count + block_size - 1) / block_size;
  if (threads == 0) {
    // Two million observation visits (about a millisecond) per thread keep the
    // cost of starting threads small beside the work.
    const double work = static_cast<double>(grid.count) * static_cast<double>(model.observations());
    const unsigned cores = usable_cpus();
    threads = static_cast<unsigned>(std::clamp(work / 2e6, 1.0, static_cast<double>(cores)));
  }
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, std::max<std::size_t>(blocks, 1)));

  std::atomic<std::size_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  auto run_block = [&](std::size_t block, Model::Scratch& scratch) {
    const std::size_t first = block * block_size;
    const std::size_t count = std::min(block_size, grid.count - first);
    model.evaluate(first, count, power.data() + first, scratch);
    done.fetch_add(count, std::memory_order_relaxed);
  };

  if (threads <= 1) {
    auto scratch = model.scratch();
    auto last = clock::now();
    for (std::size_t block = 0; block < blocks; ++block) {
      run_block(block, *scratch);
      if (progress && clock::now() - last >= report_every) {
        last = clock::now();
        if (!progress(done.load(), grid.count)) return false;
      }
    }
    if (progress && !progress(grid.count, grid.count)) return false;
    return true;
  }

  std::vector<std::unique_ptr<Model::Scratch>> scratches;
  for (unsigned i = 0; i < threads; ++i) scratches.push_back(model.scratch());
  std::mutex mutex;
  std::condition_variable finished;
  unsigned running = threads;
  std::exception_ptr fault;  // the first a worker or the progress callback threw
  const auto keep = [&](std::exception_ptr e) {
    const std::lock_guard lock(mutex);
    if (!fault) fault = std::move(e);
    stop = true;
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  try {
    for (unsigned i = 0; i < threads; ++i) {
      workers.emplace_back([&, i] {
        try {
          for (;;) {
            if (stop.load(std::memory_order_relaxed)) break;
            const std::size_t block = next.fetch_add(1);
            if (block >= blocks) break;
            run_block(block, *scratches[i]);
          }
        } catch (...) {
          keep(std::current_exception());
        }
        std::lock_guard lock(mutex);
        if (--running == 0) finished.notify_one();
      });
    }
  } catch (const std::system_error&) {
    // Fewer threads than asked (a process's limit): those started share the
    // grid, or this thread does it alone when none could start.
    const std::lock_guard lock(mutex);
    running -= threads - static_cast<unsigned>(workers.size());
  }
  if (workers.empty()) return evaluate_grid(model, grid, 1, progress, power);
  bool cancelled = false;
  {
    std::unique_lock lock(mutex);
    while (running > 0) {
      finished.wait_for(lock, report_every);
      if (running > 0 && progress && !cancelled && !stop) {
        lock.unlock();
        bool go_on = true;
        try {
          go_on = progress(done.load(), grid.count);
        } catch (...) {
          keep(std::current_exception());
        }
        if (!go_on) {
          cancelled = true;
          stop = true;
        }
        lock.lock();
      }
    }
  }
  for (std::thread& t : workers) t.join();
  if (fault) std::rethrow_exception(fault);
  if (cancelled) return false;
  if (progress && !progress(grid.count, grid.count)) return false;
  return true;
}

}  // namespace period_search

using namespace period_search;

FrequencyGrid make_frequency_grid(double baseline, const GridOptions& options) {
  if (std::isinf(baseline))
    fail(
        "the observations span more time than a double can hold: a period search needs a"
        " finite span");
  if (!(baseline > 0) || !std::isfinite(baseline))
    fail("the observations span no time: a period search needs them at different times");
  const double oversample = options.oversample;
  if (!(oversample > 0) || !std::isfinite(oversample))
    fail("the oversampling must be a positive number, not " + text_of(oversample));
  const double min_period = options.min_period.value_or(default_min_period);
  const double max_period = options.max_period.value_or(baseline / 2);
  if (!(min_period > 0) || !std::isfinite(min_period))
    fail("the minimum period must be a positive number of days, not " + text_of(min_period));
  if (!(max_period > min_period) || !std::isfinite(max_period))
    fail("the period range " + text_of(min_period) + " d to " + text_of(max_period) +
         " d is empty: the maximum period must exceed the minimum");
  FrequencyGrid grid;
  grid.f_min = 1 / max_period;
  grid.step = 1 / (oversample * baseline);
  const double steps = (1 / min_period - grid.f_min) / grid.step;
  const double count = std::floor(steps + 1e-9) + 1;
  if (!(count <= static_cast<double>(max_grid_frequencies)))
    fail("the frequency grid would hold " + text_of(std::round(count)) +
         " frequencies, more than " + std::to_string(max_grid_frequencies) +
         ": raise the minimum period, lower the maximum period or lower the oversampling");
  grid.count = static_cast<std::size_t>(count);
  return grid;
}

}  // namespace tessivar
