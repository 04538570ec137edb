// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// tessivar-cli batch: many runs in one process, on every core, one output file each.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/batch/batch.h"
#include "analysis/batch/batch_table.h"
#include "analysis/batch/period_batch.h"
#include "analysis/batch/runner.h"
#include "analysis/options/arguments.h"
#include "analysis/options/run_options.h"
#include "analysis/options/settings.h"
#include "analysis/output/whole_file.h"
#include "analysis/period/usable_cpus.h"
#include "analysis/run_error.h"
#include "analysis/text/name_text.h"
#include "analysis/text/number_text.h"
#include "cli/commands.h"
#include "cli/progress.h"

namespace tessivar::cli {
namespace {

const std::string usage =
    std::string(
        "usage: tessivar-cli batch [run options] [--periods FILE] [--group-by COL]\n"
        "                          [--jobs N] [--fail-fast] (-o OUTDIR | --table FILE) FILE...\n"
        "Runs every FILE as 'tessivar-cli [run options] FILE' would and writes what that\n"
        "prints to OUTDIR/NAME.EXT, NAME being FILE's name without its extension and EXT\n"
        "txt, csv or json after --format.\n"
        "\n"
        "  -o, --output DIR  the folder for the outputs (made when missing)\n"
        "  --table FILE      every run's bins in one table instead, a row a bin: CSV with\n"
        "                    the columns object,band,phase,magnitude,count,std_dev,\n"
        "                    std_error,min,max, or JSON lines with --format json (its\n"
        "                    folder made when missing)\n"
        "  --periods TABLE   a CSV with the columns object and period, optionally epoch\n"
        "                    and band: each row is a run of the time series whose NAME\n"
        "                    is object (a row with a band writes NAME-BAND.EXT); a FILE\n"
        "                    without a row is reported and skipped\n"
        "  --group-by COL    each FILE is a table of many objects, COL naming each row's\n"
        "                    object (a header name or a 1-based number): every object is\n"
        "                    a run of its own, named after it\n"
        "  --jobs N          runs at once, a thread each (default: the CPUs this process\n"
        "                    may use)\n"
        "  --threads N       the same as --jobs N\n"
        "  --fail-fast       stop at the first failed run (default: keep going)\n"
        "  --keep-going      run everything, whatever fails\n"
        "  --range TEXT, --echo, --format F, --no-limits, --bin-width W, --bins N,\n"
        "  --weighted: as for a single run\n"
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

// What both batches take alike: --group-by, --jobs, --fail-fast, --keep-going.
struct BatchControls {
  std::optional<std::string> group_by;
  unsigned jobs = 0;  // 0: the cores this process may use
  // The last of --fail-fast and --keep-going to be taken decides, since both set this one field.
  bool fail_fast = false;
};

// Parsed options of the batch command. By the time run_batch sees them, exactly one of out_dir and
// table is set; batch_command refuses both and neither.
struct BatchOptions : BatchControls {
  RunSettings run;
  std::optional<std::string> periods;
  std::optional<std::string> out_dir;
  std::optional<std::string> table;
};

// The temporary files being written, one slot per worker, so that an
// interrupt removes them before the process ends (unlink is safe in a handler).
constexpr std::size_t max_slots = 1024;
// Global because a signal handler gets no argument of its own to find them through. A null slot
// means there is nothing to remove, which is how all of them start.
std::atomic<const char*> temp_slots[max_slots];
std::atomic<const char*> table_temp{nullptr};  // a table's temporary name, when it has one

// Keeps to loading atomics, unlink, signal and raise, since a handler may interrupt a thread in
// the middle of an allocation or a print.
extern "C" void remove_temp_files(int signal_number) {
  for (auto& slot : temp_slots) {
    if (const char* name = slot.load()) ::unlink(name);
  }
  if (const char* name = table_temp.load()) ::unlink(name);
  // With the default action back in place, raising the signal again ends the process as killed by
  // that signal, so a calling shell sees an interrupt and not an ordinary exit.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Why an output could not be written, naming the output, never the
// temporary file behind it.
BatchWriteFault write_fault(const std::string& target, const FileFault& fault) {
  // A fault of this one output's name leaves the others writable; any other
  // (no permission, a full or read-only disk) is the folder's.
  const bool folder =
      fault.kind == FileFault::Kind::system && fault.error != ENAMETOOLONG && fault.error != EISDIR;
  // The second field tells whether the fault is the folder's. A full disk (ENOSPC) gives true and
  // the longer message; an object name too long for the file system (ENAMETOOLONG) gives false,
  // and so does a fault that is not a system error.
  return {"error 1: cannot write " + quoted_name(target) + ": " + fault.reason() +
              (folder ? "; the output folder cannot be used, so the batch ends" : ""),
          folder};
}

// Writes text to dir/name so that no reader ever sees a partial file under
// name; a temporary name it takes stands in slot while it lives, for an
// interrupt to remove. Not flushed to the disk one by one: for thousands of
// small outputs that would cost many times the batch itself. A link at an
// output's name is replaced, not followed: the names come from the data, and
// a link left in the folder must not send an output elsewhere.
std::optional<BatchWriteFault> write_output_file(const std::string& dir, const std::string& name,
                                                 const std::string& text, std::size_t slot) {
  // The slot must be below max_slots, as it indexes temp_slots; batch_jobs caps the number of jobs
  // for this reason.
  const std::string target = dir + "/" + name;
  if (const auto fault = write_whole_file(target, text,
                                          {.special = SpecialFile::refuse,
                                           .temp_slot = &temp_slots[slot],
                                           .sync = false,
                                           .follow_links = false})) {
    return write_fault(target, *fault);
  }
  return std::nullopt;
}

// One table for a whole batch, seen under its name only once complete: a
// process killed before the end leaves no table at all, and an older table
// untouched. A device, a FIFO or an open descriptor (/dev/stdout, /dev/fd/3)
// is written in place, after what it holds.
class TableFile {
 public:
  // The path may fail already here. The fault is then kept, and write and commit return it without
  // touching the file.
  explicit TableFile(const std::string& path)
      : shown_(path), file_(path, {.special = SpecialFile::write_in, .temp_slot = &table_temp}) {
    said(file_.fault());
  }

  // The first fault met, or nothing. Once set it stays, because write and commit do no more work
  // after it.
  const std::optional<std::string>& fault() const { return fault_; }
  std::optional<std::string> write(const std::string& text) {
    if (!fault_) said(file_.write(text));
    return fault_;
  }
  // Gives the table its name; the fault when it could not.
  std::optional<std::string> commit() {
    if (!fault_) said(file_.commit());
    return fault_;
  }

 private:
  // Turns a file's fault into message text under the name the user gave; no fault leaves fault_ as
  // it was.
  void said(const std::optional<FileFault>& fault) {
    if (fault) fault_ = file_fault_text(shown_, *fault);
  }

  std::string shown_;  // the name given, for messages
  WholeFile file_;
  std::optional<std::string> fault_;
};

// Writes a batch's table: its pieces in the plan's order as they come, then
// the name once every run has been through. A batch stopped by --fail-fast
// writes no table, nor one whose writing failed: a part of a table would
// read as a whole one.
class BatchTable {
 public:
  // The lambda holds this object's address, so a BatchTable must stay where it was built. file_ is
  // declared before ordered_, so it exists before the writer that uses it and outlives it.
  BatchTable(const std::string& path, std::string header)
      : file_(path), ordered_([this](const std::string& text) { return file_.write(text); }) {
    // The result can be dropped: a failed header write stays in file_, where open_fault finds it
    // before any run starts.
    if (!file_.fault()) file_.write(header);
  }

  const std::optional<std::string>& open_fault() const { return file_.fault(); }
  // The run's place in the table is its offset in plan.runs, so run must be the plan's own element
  // and not a copy: the third element gives 2. Runs may end in any order; the index lets the rows
  // be put back in the plan's.
  void put(const BatchPlan& plan, const BatchRun& run, std::string rows) {
    ordered_.put(static_cast<std::size_t>(&run - plan.runs.data()), std::move(rows));
  }

  // After the runs: the table named, or why it is not.
  std::optional<std::string> finish(const BatchPlan& plan, const BatchTally& tally) {
    // Flushed before the checks, since the last pieces may fail to be written only here.
    ordered_.flush();
    if (ordered_.fault()) return ordered_.fault();
    // Both counts must agree that the whole plan went through. With 10 runs planned and 9 pieces
    // written, the function returns before commit and the table does not get its name.
    if (ordered_.written() != plan.runs.size() || tally.not_run > 0) {
      return std::string("the batch stopped before its end: no table written");
    }
    return file_.commit();
  }

 private:
  TableFile file_;
  OrderedTable ordered_;
};

// Whether files can be made in dir, asked before any run: 0, or the reason.
int folder_fault(const std::string& dir) {
  // O_TMPFILE makes a file without a name, so the test leaves nothing behind in the folder, even
  // if the process is killed at this point.
  if (const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); fd >= 0) {
    ::close(fd);
    return 0;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // Any other error, such as EACCES or ENOSPC, is a real answer about the folder. The three
    // excepted ones can mean only that the kernel or file system lacks O_TMPFILE, so a named file
    // is tried instead.
    return errno;
  }
  // The process id keeps two batches starting in the same folder from using one probe name, and
  // O_EXCL below refuses a file that is already there.
  const std::string probe = dir + "/.tessivar-probe-" + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return 0;
}

// What stderr shows while the runs go: messages as runs end, and on a
// terminal a bar below them, redrawn at most every tenth of a second.
class Reporter {
 public:
  // On anything but a terminal no bar is drawn, so a log file receives the messages alone.
  explicit Reporter(std::size_t total)
      : terminal_(isatty(STDERR_FILENO) == 1), total_(total), start_(clock::now()) {}

  // The bar is wiped, the message printed on the freed line, and the bar drawn again below it. All
  // three happen under one lock, so lines from different workers do not mix.
  void message(const std::string& line) {
    const std::lock_guard lock(mutex_);
    clear();
    report(program, line);
    draw();
  }

  // Counts a run whether or not the bar is redrawn.
  void finished() {
    const std::lock_guard lock(mutex_);
    ++done_;
    const auto now = clock::now();
    // The last run is drawn even inside the tenth of a second, so the bar reaches its full count.
    if (terminal_ && (now - drawn_at_ > std::chrono::milliseconds(100) || done_ == total_)) {
      drawn_at_ = now;
      draw();
    }
  }

  // Call it before printing the summary, which would otherwise land on the bar's line.
  void close() {
    const std::lock_guard lock(mutex_);
    clear();
  }

  // Takes no lock: start_ does not change after construction.
  double seconds() const { return std::chrono::duration<double>(clock::now() - start_).count(); }

 private:
  using clock = std::chrono::steady_clock;

  void clear() {
    // Overwrites the line with 70 blanks between two carriage returns, leaving the cursor at the
    // start. Nothing is printed when no bar stands there. The caller holds mutex_, as for draw.
    if (drawn_) std::fprintf(stderr, "\r%70s\r", "");
    drawn_ = false;
  }

  void draw() {
    // An empty plan is left out here too, as the bar's length below divides by total_.
    if (!terminal_ || total_ == 0) return;
    // Multiplied before dividing, as these are whole numbers: 25 of 100 runs give a quarter of the
    // width, where 25 / 100 first would give 0.
    std::fprintf(stderr, "\rbatch %s %zu/%zu",
                 progress_bar(progress_bar_width * done_ / total_).c_str(), done_, total_);
    // The line has no newline at its end, so it is flushed explicitly.
    std::fflush(stderr);
    drawn_ = true;
  }

  bool terminal_;
  std::size_t total_;
  clock::time_point start_;
  clock::time_point drawn_at_{};
  // Guards done_, drawn_ and drawn_at_, and keeps each write to stderr in one piece.
  std::mutex mutex_;
  std::size_t done_ = 0;
  bool drawn_ = false;
};

void add_batch_controls(OptionTable& table) {
  table.add_valued("--group-by");
  table.add_valued("--jobs");
  table.add_valued("--threads");
  table.add_flag("--fail-fast");
  table.add_flag("--keep-going");
}

// False for any other option.
bool take_batch_control(BatchControls& controls, std::string_view name,
                        const std::optional<std::string>& value) {
  if (name == "--group-by") {
    if (value->empty()) throw UsageError("--group-by needs a column");
    controls.group_by = *value;
  } else if (name == "--jobs" || name == "--threads") {
    controls.jobs = threads_value(name, *value);
  } else if (name == "--fail-fast") {
    controls.fail_fast = true;
  } else if (name == "--keep-going") {
    controls.fail_fast = false;
  } else {
    return false;
  }
  return true;
}

// Runs allocate and free the same large blocks one after another (a reader
// and its buffer, the rows, the text). The allocator keeps them for the next
// run instead of handing them back to the system to be faulted in again,
// whatever thresholds the environment gives it: MALLOC_TRIM_THRESHOLD_=65536,
// which a Dask cluster sets for its workers and what they start, turns off
// the allocator's own growing of its thresholds and made a batch on every
// core several times slower, waiting on the kernel. Each thread's heap grows
// by large steps too: threads reading a table's pieces side by side grew
// theirs a page run at a time, each step a change of the process's mappings
// that stalls every other thread's page faults.
void keep_freed_blocks() {
  ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 16 << 20);
  ::mallopt(M_TOP_PAD, 16 << 20);
}

unsigned batch_jobs(unsigned asked) {
  return static_cast<unsigned>(
      std::min<std::size_t>(asked != 0 ? asked : usable_cpus(), max_slots));
}

// The runs of plan, each giving its rows of one table through compute, the
// table written at path with header first. Messages and the summary as for
// a batch of files.
int run_into_table(const BatchPlan& plan, const std::string& path, const std::string& header,
                   const std::function<RunOutput(const BatchRun&)>& compute, unsigned jobs,
                   bool fail_fast) {
  // The table's folder is made when missing, as a batch's output folder is.
  if (const std::string folder = std::filesystem::path(path).parent_path().string();
      !folder.empty()) {
    if (const auto failure = make_output_folder(folder)) {
      report(program, "error 1: " + *failure);
      return 1;
    }
  }
  BatchTable table(path, header);
  if (table.open_fault()) {
    std::fprintf(stderr, "tessivar-cli: error 1: %s\n", table.open_fault()->c_str());
    return 1;
  }
  Reporter reporter(plan.runs.size());
  BatchHooks hooks;
  hooks.write = [](const BatchRun&, const std::string&, std::size_t) {
    return std::optional<BatchWriteFault>();
  };
  hooks.message = [&](const std::string& prefix, const std::string& text) {
    reporter.message(prefix + ": " + text);
  };
  hooks.finished = [&] { reporter.finished(); };
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
    std::signal(signal_number, remove_temp_files);
  const BatchTally tally = tessivar::run_batch(
      plan,
      [&](const BatchRun& run) {
        RunOutput result = compute(run);
        // A failed run adds no row; the table goes on past it.
        table.put(plan, run, result.error ? std::string() : std::move(result.text));
        result.text.clear();
        return result;
      },
      batch_jobs(jobs), fail_fast, hooks);
  const std::optional<std::string> fault = table.finish(plan, tally);
  reporter.close();
  if (fault) std::fprintf(stderr, "tessivar-cli: error 1: %s\n", fault->c_str());
  std::fprintf(stderr, "tessivar-cli: %s\n", tally.summary(reporter.seconds()).c_str());
  return tally.failed > 0 || fault ? 1 : 0;
}

// Runs the plan for --table. It takes the settings by value because it changes their format and
// job count for planning; the table's own format comes from --format, where json gives JSON lines
// and the others CSV.
int run_table_batch(const BatchOptions& options, BatchSettings settings,
                    const OutputSettings& output, const std::vector<std::string>& files) {
  const TableFormat format =
      options.run.format == OutputFormat::json ? TableFormat::json_lines : TableFormat::csv;
  // The rows come from each run's CSV; object names need no file name then.
  settings.format = OutputFormat::csv;
  settings.jobs = batch_jobs(options.jobs);
  const BatchPlan plan = plan_batch(files, settings);
  return run_into_table(
      plan, *options.table, bins_table_header(format),
      [&](const BatchRun& run) { return bins_table_output(output, run, format); }, options.jobs,
      options.fail_fast);
}

int run_batch(const BatchOptions& options, const std::vector<std::string>& files) {
  keep_freed_blocks();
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

  if (options.table) return run_table_batch(options, settings, output, files);

  const std::string dir = *options.out_dir;
  if (const auto failure = make_output_folder(dir)) {
    report(program, "error 1: " + *failure);
    return 1;
  }
  if (const int error = folder_fault(dir); error != 0) {
    std::fprintf(stderr, "tessivar-cli: error 1: cannot write in the output folder %s: %s\n",
                 quoted_name(dir).c_str(), std::strerror(error));
    return 1;
  }

  settings.jobs = batch_jobs(options.jobs);
  const BatchPlan plan = plan_batch(files, settings);
  Reporter reporter(plan.runs.size());
  BatchHooks hooks;
  hooks.write = [&](const BatchRun& run, const std::string& text, std::size_t slot) {
    return write_output_file(dir, run.output, text, slot);
  };
  hooks.message = [&](const std::string& prefix, const std::string& text) {
    reporter.message(prefix + ": " + text);
  };
  hooks.finished = [&] { reporter.finished(); };

  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
    std::signal(signal_number, remove_temp_files);
  const BatchTally tally =
      tessivar::run_batch(plan, output, batch_jobs(options.jobs), options.fail_fast, hooks);
  reporter.close();
  report(program, tally.summary(reporter.seconds()));
  return tally.failed > 0 ? 1 : 0;
}

const char* const period_usage_head =
    "usage: tessivar-cli batch-period [search options] [time-series options]\n"
    "                                 [--all-bands | --each-band]\n"
    "                                 [--group-by COL | --stitch] [--jobs N] [--fail-fast]\n"
    "                                 [--format F] -o TABLE FILE...\n"
    "Searches the time series of every FILE (of every object of a grouped FILE) for\n"
    "its period, as 'tessivar-cli period' does, and writes one table, a row per\n"
    "search: object,band,period,power,false_alarm,uncertainty,observations, those\n"
    "of the best peak as 'period' prints them. The table is a periods table for\n"
    "'tessivar-cli batch --periods'.\n"
    "\n"
    "  -o, --output TABLE  the table, written when every search has been through\n"
    "                    (its folder made when missing)\n"
    "  --method M, --grid G, --min-period P, --max-period P, --oversample K,\n"
    "  --mag-err COL, --nterms K, --nterms-base K, --nterms-band K,\n"
    "  --shape-penalty L, --band-penalty L\n"
    "                    as for one search ('tessivar-cli period --help')\n"
    "  --all-bands       every band of a curve at once, each with its own mean:\n"
    "                    one row, band empty (default: a curve must hold one band,\n"
    "                    or choose one with --band)\n"
    "  --each-band       each band of a curve on its own: a row per band, each\n"
    "                    weighted as a search of that band alone would be\n"
    "  --unweighted      equal weights, whatever errors the curves have\n"
    "  --group-by COL    each FILE is a table of many objects, COL naming each row's\n"
    "                    object (a header name or a 1-based number)\n"
    "  --stitch          the FILEs of one star (sectors, quarters) are one series,\n"
    "                    as 'tessivar-cli period --stitch' joins them, and one row:\n"
    "                    a FITS light curve's star is its OBJECT (else TICID or\n"
    "                    KEPLERID), any other file's its name; each row keeps its\n"
    "                    own file's line, so --exclude, --clip and --offsets-by are\n"
    "                    refused with it\n"
    "  --jobs N          searches at once, a thread each (default: the CPUs this\n"
    "                    process may use)\n"
    "  --threads N       the same as --jobs N\n"
    "  --fail-fast       stop at the first failed search, writing no table\n"
    "  --keep-going      search everything, whatever fails (default)\n"
    "  --format F        csv (default) or json (JSON lines, an object a row)\n";

const char* const period_usage_tail =
    "  --help            show this help and exit\n"
    "\n"
    "The table takes its name only when complete: an interrupted batch leaves none\n"
    "(and an older one as it was). A failed search's error goes to stderr after its\n"
    "FILE's name and adds no row. The last line on stderr counts the searches done,\n"
    "failed and skipped; the exit status is 1 when any failed, 2 for bad usage. On a\n"
    "terminal, stderr shows a progress bar.\n";

}  // namespace

int batch_period_command(std::span<const std::string_view> args) {
  OptionTable table;
  add_series_options(table);
  for (const char* name : search_valued_options) table.add_valued(name);
  for (const char* name : {"-o", "--output", "--format"}) table.add_valued(name);
  for (const char* name : {"--all-bands", "--each-band", "--unweighted", "--stitch", "--help"})
    table.add_flag(name);
  add_batch_controls(table);

  PeriodBatchSettings settings;
  SeriesSettings series;
  std::optional<std::string> out;
  BatchControls controls;
  bool all_bands = false;
  bool each_band = false;
  std::vector<std::string> files;
  int early_status = 0;
  try {
    const bool go_on = scan_arguments(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          if (take_search_option(settings.search, name, value)) return true;
          if (take_series_option(series, name, value)) return true;
          if (take_batch_control(controls, name, value)) return true;
          if (name == "-o" || name == "--output") {
            if (value->empty()) throw UsageError(std::string(name) + " needs a file");
            out = *value;
          } else if (name == "--format") {
            settings.format =
                json_format_setting(name, *value) ? TableFormat::json_lines : TableFormat::csv;
          } else if (name == "--all-bands") {
            all_bands = true;
          } else if (name == "--each-band") {
            each_band = true;
          } else if (name == "--unweighted") {
            settings.search.unweighted = true;
          } else {
            early_status = write_output(program, std::string(period_usage_head) +
                                                     series_reading_help() + period_usage_tail);
            return false;
          }
          return true;
        },
        [&](std::string_view operand) { files.emplace_back(operand); });
    if (!go_on) return early_status;
    if (!out) throw UsageError("batch-period needs -o TABLE");
    if (files.empty()) throw UsageError("no FILE given");
    if (series.period_text) {
      throw UsageError("--period folds a time series; batch-period searches for the period");
    }
    if (all_bands && each_band) {
      throw UsageError("--all-bands searches the bands together; --each-band one by one");
    }
    if ((all_bands || each_band) && series.fold.series.band) {
      throw UsageError(std::string(all_bands ? "--all-bands" : "--each-band") +
                       " searches every band; --band keeps one");
    }
    if (series.stitch) {
      const TimeSeriesOptions& reading = series.fold.series;
      if (controls.group_by)
        throw UsageError("--group-by reads many objects from each FILE; --stitch joins FILEs");
      if (reading.exclude_file || reading.clip || reading.offsets_by)
        throw UsageError(std::string(reading.exclude_file ? "--exclude"
                                     : reading.clip       ? "--clip"
                                                          : "--offsets-by") +
                         " names rows by their file's lines, which --stitch joins from several");
    }
  } catch (const UsageError& error) {
    return usage_error(program, error.what());
  }
  const auto mag_err = settings.search.series.mag_err_column;
  settings.search.series = series.fold.series;
  settings.search.series.mag_err_column = mag_err;
  settings.bands = all_bands ? BandChoice::all : each_band ? BandChoice::each : BandChoice::one;
  settings.group_by = controls.group_by;
  settings.stitch = series.stitch;

  settings.jobs = batch_jobs(controls.jobs);
  keep_freed_blocks();
  const BatchPlan plan = plan_period_batch(files, settings);
  return run_into_table(
      plan, *out, period_table_header(settings.format),
      [&](const BatchRun& run) { return period_batch_output(settings, run); }, controls.jobs,
      controls.fail_fast);
}

// Parses and checks the arguments of batch, then passes them to run_batch. The checks come after
// the scan, so the order in which the user gives the options does not matter to them.
int batch_command(std::span<const std::string_view> args) {
  OptionTable table;
  add_run_options(table);
  for (const char* name : {"-o", "--output", "--table", "--periods"}) table.add_valued(name);
  add_batch_controls(table);
  table.add_flag("--help");

  BatchOptions options;
  std::vector<std::string> files;
  int early_status = 0;
  try {
    const bool go_on = scan_arguments(
        args, table,
        [&](std::string_view name, const std::optional<std::string>& value) {
          if (take_run_option(options.run, name, value)) return true;
          if (take_batch_control(options, name, value)) return true;
          if (name == "-o" || name == "--output") {
            if (value->empty()) throw UsageError(std::string(name) + " needs a folder");
            options.out_dir = *value;
          } else if (name == "--table") {
            if (value->empty()) throw UsageError("--table needs a file");
            options.table = *value;
          } else if (name == "--periods") {
            options.periods = *value;
          } else {
            early_status = write_output(program, usage);
            return false;
          }
          return true;
        },
        [&](std::string_view operand) { files.emplace_back(operand); });
    if (!go_on) return early_status;
    if (options.out_dir && options.table) {
      throw UsageError("-o and --table exclude each other: one table, or a file per run");
    }
    if (!options.out_dir && !options.table)
      throw UsageError("batch needs -o OUTDIR or --table FILE");
    // The table's rows are bins, so there is no place in it for echoed observations.
    if (options.table && options.run.echo) {
      throw UsageError("--table holds bins; --echo prints observations, a file per run");
    }
    if (files.empty()) throw UsageError("no FILE given");
    check_period_sources("--period", options.run.series.period_text.has_value(), "--periods",
                         options.periods.has_value(), "--group-by", options.group_by.has_value());
    // With a periods table or a grouping column the period settings need not stand complete on the
    // command line, so this check is made only without them; the bin check below is told the same
    // through its last argument.
    if (!options.periods && !options.group_by) check_series_settings(options.run.series);
    check_bin_options(options.run.binning, options.run.series,
                      !options.periods && !options.group_by);
  } catch (const UsageError& error) {
    return usage_error(program, error.what());
  }
  // Given only once the options have passed, so a usage error is not preceded by this warning.
  warn_option_like_range(program, options.run.range);
  return run_batch(options, files);
}

}  // namespace tessivar::cli
