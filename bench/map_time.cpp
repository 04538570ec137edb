// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Time from starting a program to its first top-level window being mapped
// (the X server's MapNotify), for programs taken in turns so that all see the
// same load. Each program is ended once its window is up.
//   bench_map_time RUNS PROGRAM PROGRAM...   (a program may carry arguments: "PROGRAM ARG")
// Prints each program's median and the ratio of the first's to each other's. Needs an X display
// with no window manager, as Xvfb gives (xvfb-run -a bench/...).
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Starts program, waits for a child of the root window to be mapped, and
// returns the milliseconds that took; negative when the program died first.
double time_to_map(Display* display, const char* program) {
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);  // drop whatever an earlier run left queued

  const auto start = Clock::now();
  // The program's words, split at spaces: "bench_empty_window --text".
  std::vector<std::string> words;
  std::string word;
  for (const char* c = program;; ++c) {
    if (*c == ' ' || *c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == '\0') break;
    } else {
      word += *c;
    }
  }
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  args.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    execv(args[0], args.data());
    _exit(127);
  }
  double ms = -1;
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && !event.xmap.override_redirect) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return -1;
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  XSync(display, True);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_map_time RUNS PROGRAM PROGRAM...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const int programs = argc - 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "bench_map_time: no X display (try xvfb-run -a)\n");
    return 1;
  }
  std::vector<std::vector<double>> times(static_cast<std::size_t>(programs));
  for (int r = 0; r < runs; ++r) {
    for (int p = 0; p < programs; ++p) {
      const double ms = time_to_map(display, argv[2 + p]);
      if (ms < 0) {
        std::fprintf(stderr, "bench_map_time: %s ended before mapping a window\n", argv[2 + p]);
        return 1;
      }
      times[static_cast<std::size_t>(p)].push_back(ms);
    }
  }
  const double first = median(times[0]);
  for (int p = 0; p < programs; ++p) {
    const double m = median(times[static_cast<std::size_t>(p)]);
    std::printf("%-50s median %7.2f ms", argv[2 + p], m);
    if (p > 0) std::printf("   first / this: %.2f", first / m);
    std::printf("\n");
  }
  XCloseDisplay(display);
  return 0;
}
