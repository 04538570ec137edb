// The default command: one compute run over a phased data file.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/compute_run.h"
#include "analysis/run_error.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/run_options.h"

namespace tessivar::cli {
namespace {

constexpr const char* usage =
    "usage: tessivar-cli [--range TEXT] [--echo] FILE\n"
    "Reduces the phased light curve in FILE to one mean magnitude per 0.01 phase bin\n"
    "and prints the bin listing, as the window's listing pane shows it (CR LF lines).\n"
    "\n"
    "  --range TEXT  upper end of the phase range, read as the window's range box\n"
    "                reads it (default \"1.0\"; at most 2.00)\n"
    "  --echo        print the echo of the observations read instead of the listing\n"
    "  --help        show this help and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "FILE holds phase and magnitude pairs separated by blanks, line ends or one comma.\n"
    "On an error nothing is printed on stdout, the reason goes to stderr and the exit\n"
    "status is 1; bad usage exits with 2.\n";

class CliHost : public ComputeHost {
 public:
  CliHost(std::string file_name, std::string range)
      : file_name_(std::move(file_name)), range_(std::move(range)) {}

  std::string file_name_text() const override { return file_name_; }
  std::string range_text() const override { return range_; }
  void set_echo_text(std::string_view text) override { echo_ = text; }
  std::string listing_text() const override { return listing_; }
  void set_listing_text(std::string_view text) override { listing_ = text; }
  void set_pointer(Pointer) override {}

  const std::string& echo() const { return echo_; }
  const std::string& listing() const { return listing_; }

 private:
  std::string file_name_;
  std::string range_;
  std::string echo_;
  std::string listing_;
};

}  // namespace

int run_command(std::span<const std::string_view> args) {
  OptionTable table;
  add_run_options(table);
  table.add_flag("--help");
  table.add_flag("--version");

  RunSettings settings;
  std::string file;
  int files = 0;
  int early_status = 0;
  try {
    const bool go_on = scan_arguments(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          if (take_run_option(settings, name, value)) return true;
          early_status = write_output(name == "--help" ? usage : "tessivar-cli 1.10\n");
          return false;
        },
        [&](std::string_view operand) {
          file = std::string(operand);
          ++files;
        });
    if (!go_on) return early_status;
    if (files != 1) throw UsageError(files == 0 ? "no FILE given" : "give exactly one FILE");
  } catch (const UsageError& error) {
    return usage_error(error.what());
  }

  CliHost host(file, settings.range);
  // Only one of the two texts is printed: the echo is not built unless asked for.
  RunOptions options;
  options.echo = settings.echo;
  PhaseBinAnalysis analysis(host, options);
  try {
    analysis.compute_run();
  } catch (const RunError& error) {
    std::fprintf(stderr, "tessivar-cli: error %d: %s\n", static_cast<int>(error.number()),
                 error.what());
    return 1;
  }
  return write_output(settings.echo ? host.echo() : host.listing());
}

}  // namespace tessivar::cli
