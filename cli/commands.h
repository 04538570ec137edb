// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "analysis/options/run_options.h"

namespace tessivar::cli {

// The name every message of the command line starts with.
inline constexpr std::string_view program = "tessivar-cli";

// Each subcommand takes the arguments after its name (after the program name
// for the run) and returns the exit status: 0 done, 1 a run-time error, 2 bad usage.
int run_command(std::span<const std::string_view> args);
int fold_command(std::span<const std::string_view> args);
int period_command(std::span<const std::string_view> args);
int batch_command(std::span<const std::string_view> args);
int fit_command(std::span<const std::string_view> args);
int prewhiten_command(std::span<const std::string_view> args);
int oc_command(std::span<const std::string_view> args);

}  // namespace tessivar::cli
