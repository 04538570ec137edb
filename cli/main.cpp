// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-cli: the compute run without a window, for scripts and batch use.
// A first argument that names a subcommand runs it; anything else is a run.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "cli/commands.h"

namespace {

struct Subcommand {
  std::string_view name;
  int (*run)(std::span<const std::string_view> args);
};

// A data file that happens to carry a subcommand's name is still reachable as
// "tessivar-cli -- NAME" or "./NAME".
const std::vector<Subcommand> subcommands = {
    {"batch", tessivar::cli::batch_command},
    {"batch-period", tessivar::cli::batch_period_command},
    {"fit", tessivar::cli::fit_command},
    {"fold", tessivar::cli::fold_command},
    {"oc", tessivar::cli::oc_command},
    {"period", tessivar::cli::period_command},
    {"prewhiten", tessivar::cli::prewhiten_command},
};

}  // namespace

int main(int argc, char** argv) try {
  // A write past the file size limit (ulimit -f) then fails with EFBIG and is
  // said as any failed write is, instead of killing the process and leaving
  // the file cut short.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty()) {
    for (const Subcommand& command : subcommands) {
      if (args.front() == command.name) {
        return command.run(std::span<const std::string_view>(args).subspan(1));
      }
    }
  }
  return tessivar::cli::run_command(args);
} catch (const std::bad_alloc&) {
  // The last resort: said as an error, never an abort.
  std::fputs("tessivar-cli: error 7: internal error: out of memory\n", stderr);
  return 1;
} catch (const std::exception& error) {
  std::fprintf(stderr, "tessivar-cli: error 7: internal error: %s\n", error.what());
  return 1;
}
