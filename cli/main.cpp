// tessivar-cli: the compute run without a window, for scripts and batch use.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "analysis/compute_run.h"
#include "analysis/run_error.h"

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

class CliHost : public tessivar::ComputeHost {
 public:
  CliHost(std::string file_name, std::string range)
      : file_name_(std::move(file_name)), range_(std::move(range)) {}

  std::string file_name_text() const override { return file_name_; }
  std::string range_text() const override { return range_; }
  void set_echo_text(std::string_view text) override { echo_ = text; }
  std::string listing_text() const override { return listing_; }
  void set_listing_text(std::string_view text) override { listing_ = text; }
  void set_pointer(tessivar::Pointer) override {}

  const std::string& echo() const { return echo_; }
  const std::string& listing() const { return listing_; }

 private:
  std::string file_name_;
  std::string range_;
  std::string echo_;
  std::string listing_;
};

int usage_error(const std::string& message) {
  std::fprintf(stderr, "tessivar-cli: %s\n%s", message.c_str(), "Try 'tessivar-cli --help'.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string range = "1.0";
  bool echo = false;
  bool options_done = false;
  std::string file;
  int files = 0;

  for (int a = 1; a < argc; ++a) {
    const std::string_view arg = argv[a];
    if (!options_done && arg == "--range") {
      if (a + 1 >= argc) return usage_error("--range needs a value");
      range = argv[++a];  // taken whatever it starts with: --range -1
    } else if (!options_done && arg.starts_with("--range=")) {
      range = std::string(arg.substr(8));
    } else if (!options_done && arg == "--echo") {
      echo = true;
    } else if (!options_done && arg == "--help") {
      std::fputs(usage, stdout);
      return 0;
    } else if (!options_done && arg == "--version") {
      std::fputs("tessivar-cli 1.10\n", stdout);
      return 0;
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg.front() == '-') {
      return usage_error("unknown option '" + std::string(arg) + "'");
    } else {
      file = std::string(arg);
      ++files;
    }
  }
  if (files != 1) return usage_error(files == 0 ? "no FILE given" : "give exactly one FILE");

  CliHost host(file, range);
  tessivar::PhaseBinAnalysis analysis(host);
  try {
    analysis.compute_run();
  } catch (const tessivar::RunError& error) {
    std::fprintf(stderr, "tessivar-cli: error %d: %s\n", static_cast<int>(error.number()),
                 error.what());
    return 1;
  }

  const std::string& out = echo ? host.echo() : host.listing();
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "tessivar-cli: cannot write the output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
