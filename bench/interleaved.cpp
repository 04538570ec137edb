// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-process times of several commands taken in turn, one run of each
// per round, so that a shared machine's drift hits all of them alike:
//   bench_interleaved ROUNDS pipe|null CMD1 -- CMD2 -- ...
// Each command is started without a shell, its output going to /dev/null or
// through a pipe that this program drains, its errors to /dev/null. Prints one line per command:
// its median wall time in microseconds and its median page faults (from wait4).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

double now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_interleaved ROUNDS pipe|null CMD... [-- CMD...]...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const bool through_pipe = std::strcmp(argv[2], "pipe") == 0;
  std::vector<std::vector<char*>> commands(1);
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      commands.emplace_back();
    } else {
      commands.back().push_back(argv[i]);
    }
  }
  for (auto& c : commands) c.push_back(nullptr);
  const int null_fd = open("/dev/null", O_WRONLY);
  std::vector<std::vector<double>> times(commands.size());
  std::vector<std::vector<long>> faults(commands.size());
  char sink[65536];
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      int out[2] = {null_fd, -1};
      if (through_pipe && pipe(out) != 0) return 1;
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, through_pipe ? out[1] : null_fd, 1);
      posix_spawn_file_actions_adddup2(&actions, null_fd, 2);
      if (through_pipe) posix_spawn_file_actions_addclose(&actions, out[0]);
      const double start = now_us();
      pid_t pid = 0;
      if (posix_spawn(&pid, commands[c][0], &actions, nullptr, commands[c].data(), environ) != 0)
        return 1;
      if (through_pipe) {
        close(out[1]);
        while (read(out[0], sink, sizeof sink) > 0) {
        }
        close(out[0]);
      }
      int status = 0;
      rusage usage{};
      wait4(pid, &status, 0, &usage);
      const double stop = now_us();
      posix_spawn_file_actions_destroy(&actions);
      if (r > 0) {  // the first round warms the caches
        times[c].push_back(stop - start);
        faults[c].push_back(usage.ru_minflt + usage.ru_majflt);
      }
    }
  }
  for (std::size_t c = 0; c < commands.size(); ++c) {
    std::string name;
    for (char* const* a = commands[c].data(); *a != nullptr; ++a) name += std::string(*a) + " ";
    std::printf("%10.1f us %6ld faults  %s\n", median(times[c]), median(faults[c]), name.c_str());
  }
  return 0;
}
