#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/arguments.h"

namespace tessivar::cli {

// The options of a compute run, shared by every command that runs one.
struct RunSettings {
  std::string range = "1.0";  // read as the window's range box reads it
  bool echo = false;          // the observations read instead of the bins
};

void add_run_options(OptionTable& table);

// Takes one option scan_arguments() met if it is a run option: true when it
// was. A value the option cannot take is a UsageError.
bool take_run_option(RunSettings& settings, std::string_view name,
                     const std::optional<std::string>& value);

}  // namespace tessivar::cli
