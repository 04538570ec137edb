// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace tessivar::testing {

// Where a spawned program's stdout goes: a file, /dev/full, or nowhere (closed).
enum class Stdout { captured, full, closed };

struct ProcessResult {
  int status = -1;  // the exit status; -1 when the program did not start or end normally
  std::string out;
  std::string err;
};

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts program with args, stdin from /dev/null, stdout as asked (into out
// when captured) and stderr into err. Returns its pid, or -1.
inline pid_t spawn_program(const std::string& program, const std::vector<std::string>& args,
                           Stdout stdout_to, const std::filesystem::path& out,
                           const std::filesystem::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_to == Stdout::captured) {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  } else if (stdout_to == Stdout::full) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addclose(&actions, 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs program with args to its end and collects what it wrote.
inline ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                                 Stdout stdout_to = Stdout::captured) {
  const TempDir dir;
  ProcessResult result;
  const pid_t pid = spawn_program(program, args, stdout_to, dir.path() / "out", dir.path() / "err");
  if (pid < 0) return result;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = slurp(dir.path() / "out");
  result.err = slurp(dir.path() / "err");
  return result;
}

// Runs program with args under the shell's limits (such as "ulimit -f 2", files
// of at most two 512-byte blocks, a full disk for the writes past them; or
// "ulimit -S -s 107374182400", a stack so large no thread can be given one).
// SIGXFSZ keeps its default: a program must ignore it itself for a write past
// the limit to fail rather than kill it.
inline ProcessResult run_with_limits(const std::string& limits, const std::string& program,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> sh = {"-c", limits + "; exec \"$0\" \"$@\"", program};
  sh.insert(sh.end(), args.begin(), args.end());
  return run_program("/bin/sh", sh);
}

}  // namespace tessivar::testing
