// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessivar::cli {

// Bad usage: reported as "PROGRAM: MESSAGE" and the hint to --help, exit 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Each message on stderr starts with the name of the program that shows it.

// Prints "PROGRAM: LINE" on stderr.
void report(std::string_view program, const std::string& line);

// Prints a usage error the way every command reports one; returns 2.
int usage_error(std::string_view program, const std::string& message);

// Writes text to stdout and flushes; on failure says so on stderr and returns 1, else 0.
int write_output(std::string_view program, std::string_view text);

// The options one command accepts. A valued option takes the text after "="
// (--range=TEXT) or else the next argument whatever it starts with (--range -1,
// --range --echo); a flag matches only its own spelling.
class OptionTable {
 public:
  void add_flag(std::string name) { flags_.insert(std::move(name)); }
  void add_valued(std::string name) { valued_.insert(std::move(name)); }

 private:
  friend bool scan_arguments(
      std::span<const std::string_view>, const OptionTable&,
      const std::function<bool(std::string_view, const std::optional<std::string>&)>&,
      const std::function<void(std::string_view)>&);
  std::set<std::string, std::less<>> flags_;
  std::set<std::string, std::less<>> valued_;
};

// Walks args front to back. Each option goes to on_option (name with its
// dashes, and its value for a valued option), in order, so the first fault or
// --help met wins; on_option returns false to stop the walk (then the result
// is false). Everything else, and everything after "--", goes to on_operand.
// An unknown option or a valued option with nothing after it is a UsageError.
bool scan_arguments(
    std::span<const std::string_view> args, const OptionTable& table,
    const std::function<bool(std::string_view, const std::optional<std::string>&)>& on_option,
    const std::function<void(std::string_view)>& on_operand);

// What scanning the arguments of a command that takes one FILE left: the
// operands given, or the exit status of an option answered at once (--help).
struct OneFileScan {
  bool answered = false;
  int status = 0;
  std::string file;  // the last operand
  int files = 0;
  std::vector<std::string> operands;  // every one, in order
};

// Scans args for a one-FILE command: each option goes to take_option; one it
// does not take is answered by answer (it writes --help or --version and
// returns the exit status), which ends the walk. Faults are UsageErrors.
OneFileScan scan_one_file(
    std::span<const std::string_view> args, const OptionTable& table,
    const std::function<bool(std::string_view, const std::optional<std::string>&)>& take_option,
    const std::function<int(std::string_view)>& answer);

// No FILE, or more than one, is a UsageError.
void require_one_file(const OneFileScan& scan);

}  // namespace tessivar::cli
