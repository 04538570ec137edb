/*
 * Registers the options of a compute run and stores their values in RunSettings; both functions
 * must name the same options, and *value needs --range registered as valued.
 */
#include "cli/run_options.h"

namespace tessivar::cli {

void add_run_options(OptionTable& table) {
  table.add_valued("--range");
  table.add_flag("--echo");
}

bool take_run_option(RunSettings& settings, std::string_view name,
                     const std::optional<std::string>& value) {
  if (name == "--range") {
    settings.range = *value;
  } else if (name == "--echo") {
    settings.echo = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace tessivar::cli
