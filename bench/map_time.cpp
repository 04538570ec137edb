// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
// Time from starting a program to its first top-level window being mapped
// (the X server's MapNotify), for two programs taken in turns so that both
// see the same load. Each program is ended once its window is up.
//   bench_map_time RUNS PROGRAM_A PROGRAM_B
// Prints each program's median and the ratio A / B. Needs an X display with
// no window manager, as Xvfb gives (xvfb-run -a bench/...).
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
  const pid_t child = fork();
  if (child == 0) {
    execl(program, program, static_cast<char*>(nullptr));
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
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_map_time RUNS PROGRAM_A PROGRAM_B\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "bench_map_time: no X display (try xvfb-run -a)\n");
    return 1;
  }
  std::vector<double> a, b;
  for (int r = 0; r < runs; ++r) {
    for (int which = 0; which < 2; ++which) {
      const double ms = time_to_map(display, argv[2 + which]);
      if (ms < 0) {
        std::fprintf(stderr, "bench_map_time: %s ended before mapping a window\n", argv[2 + which]);
        return 1;
      }
      (which == 0 ? a : b).push_back(ms);
    }
  }
  std::printf("%-40s median %.2f ms\n", argv[2], median(a));
  std::printf("%-40s median %.2f ms\n", argv[3], median(b));
  std::printf("ratio: %.2f\n", median(a) / median(b));
  XCloseDisplay(display);
  return 0;
}
