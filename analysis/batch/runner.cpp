// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/batch/runner.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/series/time_series.h"
#include "analysis/text/name_text.h"

namespace tessivar {

// Works through a plan's runs on several threads and counts how they ended. The plan's own notes
// are reported first, from the calling thread; then the workers draw run indexes from a shared
// counter, compute each run and pass its text to hooks.write. Stopping is cooperative: a flag is
// read between runs, so a run already begun is finished. The message, write and finished hooks may
// be called from several threads at once and no lock is held around them here.
std::string BatchTally::summary(double seconds) const {
  std::string line = "batch: " + std::to_string(done) + " done, " + std::to_string(failed) +
                     " failed, " + std::to_string(skipped) + " skipped";
  if (not_run > 0) line += ", " + std::to_string(not_run) + " not run";
  char time[32];
  std::snprintf(time, sizeof time, ", %.2f s", seconds);
  return line + time;
}

// The output name is added where one input can give several runs, so that messages tell them
// apart.
std::string batch_run_prefix(const BatchRun& run) {
  std::string prefix = shown_name(run.input);
  if (run.rows || !run.band.empty()) prefix += " (" + shown_name(run.output) + ")";
  return prefix;
}

BatchTally run_batch(const BatchPlan& plan, const OutputSettings& settings, unsigned jobs,
                     bool fail_fast, const BatchHooks& hooks) {
  return run_batch(
      plan, [&settings](const BatchRun& run) { return batch_run_output(settings, run); }, jobs,
      fail_fast, hooks);
}

BatchTally run_batch(const BatchPlan& plan, const BatchCompute& compute, unsigned jobs,
                     bool fail_fast, const BatchHooks& hooks) {
  for (const BatchPlan::Note& note : plan.warnings) {
    hooks.message(shown_name(note.input), "warning: " + note.text);
  }
  for (const BatchPlan::Note& note : plan.skipped) {
    hooks.message(shown_name(note.input), "skipped: " + note.text);
  }
  for (const BatchPlan::Note& note : plan.failed) {
    hooks.message(shown_name(note.input),
                  "error " + std::to_string(note.error_number) + ": " + note.text);
  }

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  // Starts with the inputs that failed in planning, so the tally counts them too; with fail_fast a
  // single one keeps every run from starting.
  std::atomic<std::size_t> failed{plan.failed.size()};
  std::atomic<bool> stop{fail_fast && !plan.failed.empty()};
  const auto work = [&](std::size_t slot) {
    while (!stop.load()) {
      const std::size_t i = next++;
      if (i >= plan.runs.size()) break;
      const BatchRun& run = plan.runs[i];
      const RunOutput result = compute(run);
      const std::string warning =
          skipped_rows_warning(result.skipped_count, result.first_skipped_line);
      if (!warning.empty()) hooks.message(batch_run_prefix(run), "warning: " + warning);
      const std::string flagged = flagged_rows_warning(result.flagged, "--keep-flagged");
      if (!flagged.empty()) hooks.message(batch_run_prefix(run), "warning: " + flagged);
      std::optional<std::string> fault;
      if (result.error) {
        // A failed run never reaches hooks.write, though its warnings were reported above.
        fault = "error " + std::to_string(static_cast<int>(result.error->number())) + ": " +
                result.error->what();
      } else if (std::optional<BatchWriteFault> written = hooks.write(run, result.text, slot)) {
        fault = std::move(written->text);
        // A write fault can end the batch even without fail_fast.
        if (written->ends_batch) stop.store(true);
      }
      if (fault) {
        ++failed;
        if (fail_fast) stop.store(true);
        hooks.message(batch_run_prefix(run), *fault);
      } else {
        ++done;
      }
      if (hooks.finished) hooks.finished();
    }
  };

  // Zero jobs become one, and 8 jobs for 3 runs become 3.
  jobs = static_cast<unsigned>(
      std::clamp<std::size_t>(jobs, 1, std::max<std::size_t>(plan.runs.size(), 1)));
  if (jobs == 1) {
    work(0);
  } else {
    std::vector<std::thread> threads;
    try {
      // The number t is the worker's slot, different for each thread, and is handed to hooks.write
      // with every run.
      for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(work, t);
    } catch (const std::system_error&) {
      // Fewer threads than asked (a process's limit): those started do it
      // all, or this one when none could start.
      if (threads.empty()) work(0);
    }
    for (std::thread& thread : threads) thread.join();
  }

  BatchTally tally;
  tally.done = done.load();
  tally.failed = failed.load();
  tally.skipped = plan.skipped.size();
  // Workers that find nothing left still advance the counter: 3 runs and 2 workers leave it at 5,
  // hence the min. Stopped at 2 of 5, it gives 3 not run.
  tally.not_run = plan.runs.size() - std::min(plan.runs.size(), next.load());
  return tally;
}

}  // namespace tessivar
