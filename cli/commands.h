#pragma once

#include <span>
#include <string_view>

namespace tessivar::cli {

// Each subcommand takes the arguments after its name (after the program name
// for the run) and returns the exit status: 0 done, 1 a run-time error, 2 bad usage.
int run_command(std::span<const std::string_view> args);

}  // namespace tessivar::cli
