// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-cli batch: many runs in one process, on every core, one output file each.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/batch/batch.h"
#include "analysis/batch/runner.h"
#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/options/settings.h"
#include "analysis/run_error.h"
#include "analysis/text/name_text.h"
#include "analysis/text/number_text.h"
#include "cli/commands.h"

namespace tessivar::cli {
namespace {

const std::string usage =
    std::string(
        "usage: tessivar-cli batch [run options] [--periods FILE] [--group-by COL]\n"
        "                          [--jobs N] [--fail-fast] -o OUTDIR FILE...\n"
        "Runs every FILE as 'tessivar-cli [run options] FILE' would and writes what that\n"
        "prints to OUTDIR/NAME.EXT, NAME being FILE's name without its extension and EXT\n"
        "txt, csv or json after --format.\n"
        "\n"
        "  -o, --output DIR  the folder for the outputs (made when missing)\n"
        "  --periods TABLE   a CSV with the columns object and period, optionally epoch\n"
        "                    and band: each row is a run of the time series whose NAME\n"
        "                    is object (a row with a band writes NAME-BAND.EXT); a FILE\n"
        "                    without a row is reported and skipped\n"
        "  --group-by COL    each FILE is a table of many objects, COL naming each row's\n"
        "                    object (a header name or a 1-based number): every object is\n"
        "                    a run of its own, named after it\n"
        "  --jobs N          runs at once (default: the number of cores)\n"
        "  --fail-fast       stop at the first failed run (default: keep going)\n"
        "  --keep-going      run everything, whatever fails\n"
        "  --range TEXT, --echo, --format F, --no-limits: as for a single run\n"
        "                    ('tessivar-cli --help')\n") +
    series_options_help +
    "  --help            show this help and exit\n"
    "\n"
    "An output takes its name only when complete (an unnamed file linked in, or a\n"
    "temporary name renamed), so an interrupted batch leaves no partial file under an\n"
    "output's name. A failed run's error goes to stderr after its FILE's name and the\n"
    "batch goes on. The last line on stderr counts the runs done, failed and skipped;\n"
    "the exit status is 1 when any failed, 2 for bad usage. On a terminal, stderr\n"
    "shows a progress bar.\n";

struct BatchOptions {
  RunSettings run;
  std::optional<std::string> periods;
  std::optional<std::string> group_by;
  std::optional<std::string> out_dir;
  unsigned jobs = 0;  // 0: the cores this process may use
  bool fail_fast = false;
};

unsigned usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The temporary files being written, one slot per worker, so that an
// interrupt removes them before the process ends (unlink is safe in a handler).
constexpr std::size_t max_slots = 1024;
std::atomic<const char*> temp_slots[max_slots];

extern "C" void remove_temp_files(int signal_number) {
  for (auto& slot : temp_slots) {
    if (const char* name = slot.load()) ::unlink(name);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

int write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes text to dir/name so that no reader ever sees a partial file under
// name. First as an unnamed file linked in once complete: one directory entry
// made, and nothing left behind if the process is killed. Where that cannot
// be (no O_TMPFILE on the file system, no /proc, an output already there to
// replace), through a temporary name in the same folder and a rename.
std::optional<std::string> write_atomically(const std::string& dir, const std::string& name,
                                            const std::string& text, std::size_t slot,
                                            std::string& temp) {
  const std::string target = dir + "/" + name;
  if (const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); fd >= 0) {
    const int error = write_all(fd, text);
    bool linked = false;
    if (error == 0) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }
    const int closed = ::close(fd);
    if (error != 0) {
      return std::string("cannot write ") + quoted_name(target) + ": " + std::strerror(error);
    }
    if (linked) {
      if (closed == 0) return std::nullopt;
      const int close_error = errno;
      ::unlink(target.c_str());
      return std::string("cannot write ") + quoted_name(target) + ": " + std::strerror(close_error);
    }
  }

  static std::atomic<unsigned long> counter{0};
  temp = dir + "/." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    return std::string("cannot create ") + quoted_name(temp) + ": " + std::strerror(errno);
  }
  temp_slots[slot].store(temp.c_str());
  int error = write_all(fd, text);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  temp_slots[slot].store(nullptr);
  if (error != 0) {
    return std::string("cannot write ") + quoted_name(target) + ": " + std::strerror(error);
  }
  return std::nullopt;
}

// What stderr shows while the runs go: messages as runs end, and on a
// terminal a bar below them, redrawn at most every tenth of a second.
class Reporter {
 public:
  explicit Reporter(std::size_t total)
      : terminal_(isatty(STDERR_FILENO) == 1), total_(total), start_(clock::now()) {}

  void message(const std::string& line) {
    const std::lock_guard lock(mutex_);
    clear();
    report(program, line);
    draw();
  }

  void finished() {
    const std::lock_guard lock(mutex_);
    ++done_;
    const auto now = clock::now();
    if (terminal_ && (now - drawn_at_ > std::chrono::milliseconds(100) || done_ == total_)) {
      drawn_at_ = now;
      draw();
    }
  }

  void close() {
    const std::lock_guard lock(mutex_);
    clear();
  }

  double seconds() const { return std::chrono::duration<double>(clock::now() - start_).count(); }

 private:
  using clock = std::chrono::steady_clock;

  void clear() {
    if (drawn_) std::fprintf(stderr, "\r%70s\r", "");
    drawn_ = false;
  }

  void draw() {
    if (!terminal_ || total_ == 0) return;
    constexpr int width = 30;
    const int filled = static_cast<int>(width * done_ / total_);
    std::fprintf(stderr, "\rbatch [%.*s%*s] %zu/%zu", filled, "##############################",
                 width - filled, "", done_, total_);
    std::fflush(stderr);
    drawn_ = true;
  }

  bool terminal_;
  std::size_t total_;
  clock::time_point start_;
  clock::time_point drawn_at_{};
  std::mutex mutex_;
  std::size_t done_ = 0;
  bool drawn_ = false;
};

int run_batch(const BatchOptions& options, const std::vector<std::string>& files) {
  const OutputSettings output = output_settings(options.run);
  BatchSettings settings;
  settings.format = options.run.format;
  if (options.run.series.period_text || options.periods || options.group_by) {
    settings.fold = options.run.series.fold;
  }
  settings.group_by = options.group_by;
  try {
    if (options.periods) settings.periods = read_periods_table(*options.periods);
  } catch (const RunError& error) {
    return run_error(program, error);
  }

  const std::string dir = *options.out_dir;
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made || !std::filesystem::is_directory(dir)) {
    report(program, "error 1: cannot make the output folder " + quoted_name(dir) + ": " +
                        (made ? made.message() : std::string("not a folder")));
    return 1;
  }

  const BatchPlan plan = plan_batch(files, settings);
  Reporter reporter(plan.runs.size());
  // Each worker's temporary name lives in its slot while its file is written.
  std::vector<std::string> temps(max_slots);
  BatchHooks hooks;
  hooks.write = [&](const BatchRun& run, const std::string& text, std::size_t slot) {
    std::optional<std::string> fault = write_atomically(dir, run.output, text, slot, temps[slot]);
    if (fault) fault = "error 1: " + *fault;
    return fault;
  };
  hooks.message = [&](const std::string& prefix, const std::string& text) {
    reporter.message(prefix + ": " + text);
  };
  hooks.finished = [&] { reporter.finished(); };

  const unsigned jobs = options.jobs != 0 ? options.jobs : usable_cores();
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
    std::signal(signal_number, remove_temp_files);
  const BatchTally tally = tessivar::run_batch(
      plan, output, static_cast<unsigned>(std::min<std::size_t>(jobs, max_slots)),
      options.fail_fast, hooks);
  reporter.close();
  report(program, tally.summary(reporter.seconds()));
  return tally.failed > 0 ? 1 : 0;
}

}  // namespace

int batch_command(std::span<const std::string_view> args) {
  OptionTable table;
  add_run_options(table);
  for (const char* name : {"-o", "--output", "--periods", "--group-by", "--jobs"}) {
    table.add_valued(name);
  }
  table.add_flag("--fail-fast");
  table.add_flag("--keep-going");
  table.add_flag("--help");

  BatchOptions options;
  std::vector<std::string> files;
  int early_status = 0;
  try {
    const bool go_on = scan_arguments(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          if (take_run_option(options.run, name, value)) return true;
          if (name == "-o" || name == "--output") {
            if (value->empty()) throw UsageError(std::string(name) + " needs a folder");
            options.out_dir = *value;
          } else if (name == "--periods") {
            options.periods = *value;
          } else if (name == "--group-by") {
            if (value->empty()) throw UsageError("--group-by needs a column");
            options.group_by = *value;
          } else if (name == "--jobs") {
            const auto jobs = parse_decimal(*value);
            if (!jobs || *jobs < 1 || *jobs > 1024 || *jobs != static_cast<unsigned>(*jobs)) {
              throw UsageError("--jobs takes a whole number from 1 to 1024, not '" + *value + "'");
            }
            options.jobs = static_cast<unsigned>(*jobs);
          } else if (name == "--fail-fast") {
            options.fail_fast = true;
          } else if (name == "--keep-going") {
            options.fail_fast = false;
          } else {
            early_status = write_output(program, usage);
            return false;
          }
          return true;
        },
        [&](std::string_view operand) { files.emplace_back(operand); });
    if (!go_on) return early_status;
    if (!options.out_dir) throw UsageError("batch needs -o OUTDIR");
    if (files.empty()) throw UsageError("no FILE given");
    check_period_sources("--period", options.run.series.period_text.has_value(), "--periods",
                         options.periods.has_value(), "--group-by", options.group_by.has_value());
    if (!options.periods && !options.group_by) check_series_settings(options.run.series);
  } catch (const UsageError& error) {
    return usage_error(program, error.what());
  }
  warn_option_like_range(program, options.run.range);
  return run_batch(options, files);
}

}  // namespace tessivar::cli
