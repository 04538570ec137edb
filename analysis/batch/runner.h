// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "analysis/batch/batch.h"
#include "analysis/output/run_output.h"

namespace tessivar {

// What became of a batch's runs.
struct BatchTally {
  std::size_t done = 0;
  std::size_t failed = 0;   // the plan's failures and the runs'
  std::size_t skipped = 0;  // inputs the periods table has no row for
  std::size_t not_run = 0;  // left when --fail-fast stopped the batch

  // "batch: 3 done, 1 failed, 0 skipped, 0.12 s", with ", 2 not run" before
  // the time when some were.
  std::string summary(double seconds) const;
};

// The prefix of a run's messages: its input, and for an input of several
// runs (a grouped table, a periods table's bands) which output it is.
std::string batch_run_prefix(const BatchRun& run);

// Why an output could not be written ("error 1: cannot write ..."), and
// whether no other can be either (the folder's fault, not the name's): then
// no further run starts.
struct BatchWriteFault {
  std::string text;
  bool ends_batch = false;
};

// What a host does with a batch's runs. Each is called from the worker
// threads, one call at a time per thread, so each must be safe to call from
// several threads at once.
struct BatchHooks {
  // Writes a run's output under its name; returns the fault when it could
  // not. slot is the worker's, 0..jobs-1.
  std::function<std::optional<BatchWriteFault>(const BatchRun& run, const std::string& text,
                                               std::size_t slot)>
      write;
  // A message to show: "PREFIX: TEXT" is how the command line prints it.
  std::function<void(const std::string& prefix, const std::string& text)> message;
  // A run has ended, done or failed (for a progress display); may be empty.
  std::function<void()> finished;
};

// Reports the plan's warnings, skipped inputs and failures, then computes and
// writes each run on up to jobs threads (at least one). With fail_fast no
// run starts after one failed, nor at all when the plan already failed one.
BatchTally run_batch(const BatchPlan& plan, const OutputSettings& settings, unsigned jobs,
                     bool fail_fast, const BatchHooks& hooks);

// The same with the runs' outputs computed by compute (called from the worker
// threads): a batch period search, or a table's rows in place of files.
using BatchCompute = std::function<RunOutput(const BatchRun& run)>;
BatchTally run_batch(const BatchPlan& plan, const BatchCompute& compute, unsigned jobs,
                     bool fail_fast, const BatchHooks& hooks);

}  // namespace tessivar
