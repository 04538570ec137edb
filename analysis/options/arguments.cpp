// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/options/arguments.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessivar::cli {

// Matches a command's arguments against its OptionTable, hands each one to callbacks, and prints
// the messages and text a command leaves behind. scan_arguments does the walk, and scan_one_file
// builds on it to gather operands and an early answer into a OneFileScan, which require_one_file
// can then check. Faults in the arguments leave as UsageError, while usage_error and write_output
// return an exit status.
void report(std::string_view program, const std::string& line) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(),
               line.c_str());
}

int usage_error(std::string_view program, const std::string& message) {
  report(program, message);
  std::fprintf(stderr, "Try '%.*s --help'.\n", static_cast<int>(program.size()), program.data());
  return 2;
}

int write_output(std::string_view program, std::string_view text) {
  // stdout is buffered, so a full disk may show only at the flush; the count from fwrite alone
  // would miss it.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    report(program, std::string("cannot write the output: ") + std::strerror(errno));
    return 1;
  }
  return 0;
}

bool scan_arguments(
    std::span<const std::string_view> args, const OptionTable& table,
    const std::function<bool(std::string_view, const std::optional<std::string>&)>& on_option,
    const std::function<void(std::string_view)>& on_operand) {
  bool options_done = false;
  for (std::size_t a = 0; a < args.size(); ++a) {
    const std::string_view arg = args[a];
    // A lone "-" and an empty argument are operands. Anything longer with a leading dash must
    // match the table, so "-5" is an unknown option unless it is a value or follows "--".
    if (options_done || arg.size() < 2 || arg.front() != '-') {
      on_operand(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    bool go_on = true;
    if (table.flags_.contains(arg)) {
      go_on = on_option(arg, std::nullopt);
    } else if (table.valued_.contains(arg)) {
      if (a + 1 >= args.size()) throw UsageError(std::string(arg) + " needs a value");
      go_on = on_option(arg, std::string(args[++a]));
    } else if (const auto eq = arg.find('=');
               eq != std::string_view::npos && table.valued_.contains(arg.substr(0, eq))) {
      // The split is at the first "=": "--range=a=b" gives the value "a=b", and "--range=" gives
      // an empty one, not a missing one.
      go_on = on_option(arg.substr(0, eq), std::string(arg.substr(eq + 1)));
    } else {
      throw UsageError("unknown option '" + std::string(arg) + "'");
    }
    if (!go_on) return false;
  }
  return true;
}

OneFileScan scan_one_file(
    std::span<const std::string_view> args, const OptionTable& table,
    const std::function<bool(std::string_view, const std::optional<std::string>&)>& take_option,
    const std::function<int(std::string_view)>& answer) {
  OneFileScan scan;
  // The walk returns false only when the lambda below did, so answered means that status holds the
  // answer's exit status.
  scan.answered = !scan_arguments(
      args, table,
      [&](std::string_view name, const std::optional<std::string>& value) {
        if (take_option(name, value)) return true;
        scan.status = answer(name);
        return false;
      },
      [&](std::string_view operand) {
        scan.file = std::string(operand);
        scan.operands.push_back(scan.file);
        ++scan.files;
      });
  return scan;
}

void require_one_file(const OneFileScan& scan) {
  if (scan.files != 1)
    throw UsageError(scan.files == 0 ? "no FILE given" : "give exactly one FILE");
}

}  // namespace tessivar::cli
