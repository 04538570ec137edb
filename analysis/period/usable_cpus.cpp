// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/usable_cpus.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace tessivar {
namespace {

// Works out a thread count in two steps: the CPUs in the process's affinity mask, or the hardware
// count when no mask can be had, then a cap at the tightest CPU quota met while climbing the
// cgroup tree. A quota file that is absent reads as an empty line, which the strict integer parse
// turns into nullopt, so it passes through as no limit and not as an error.
std::optional<long long> whole(std::string_view text) {
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string first_line(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

std::optional<unsigned> smaller(std::optional<unsigned> a, std::optional<unsigned> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The tightest quota on the way from the process's cgroup up to the root: a
// parent's quota holds for all below it.
std::optional<unsigned> cgroup_quota() {
  std::ifstream self("/proc/self/cgroup");
  std::optional<unsigned> cpus;
  for (std::string line; std::getline(self, line);) {
    // "0::/path" for cgroup v2; "N:cpu,cpuacct:/path" for v1's controller.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
    bool v1 = false;
    // Compares whole names between commas, so "cpuset" or "cpuacct" alone does not count as "cpu".
    // For "cpu,cpuacct" the names start at 0 and 4, then at becomes 12, past the size of 11, and
    // the loop ends.
    for (std::size_t at = 0; at <= controllers.size();) {
      const std::size_t comma = std::min(controllers.find(',', at), controllers.size());
      if (controllers.compare(at, comma - at, "cpu") == 0) v1 = true;
      at = comma + 1;
    }
    if (!v2 && !v1) continue;
    const std::vector<std::string> roots =
        v2 ? std::vector<std::string>{"/sys/fs/cgroup"}
           : std::vector<std::string>{"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"};
    for (;;) {
      for (const std::string& root : roots) {
        const std::string folder = root + (path == "/" ? "" : path);
        if (v2) {
          cpus = smaller(cpus, quota_cpus(first_line(folder + "/cpu.max")));
        } else if (const auto quota = whole(first_line(folder + "/cpu.cfs_quota_us"))) {
          if (const auto period = whole(first_line(folder + "/cpu.cfs_period_us")))
            cpus = smaller(cpus, quota_cpus(*quota, *period));
        }
      }
      if (path.empty() || path == "/") break;
      const std::size_t slash = path.rfind('/');
      // "/a/b" becomes "/a", then "/", whose files are still read before the break above ends the
      // climb.
      path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
  }
  return cpus;
}

}  // namespace

std::optional<unsigned> quota_cpus(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  // Rounds up: 150000 over 100000 gives 249999 / 100000 = 2, and 50000 gives 1, so a small quota
  // never becomes 0 CPUs.
  const long long cpus = (quota + period - 1) / period;
  // The cap keeps the value within unsigned.
  return static_cast<unsigned>(std::min<long long>(cpus, 1 << 20));
}

std::optional<unsigned> quota_cpus(std::string_view cpu_max) {
  const std::size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto quota = whole(cpu_max.substr(0, space));  // "max" is no quota
  const auto period = whole(cpu_max.substr(space + 1));
  if (!quota || !period) return std::nullopt;
  return quota_cpus(*quota, *period);
}

unsigned usable_cpus() {
  unsigned cpus = 0;
  // The mask may be wider than a cpu_set_t on a large machine: ask with a
  // larger one until it fits.
  for (int size = CPU_SETSIZE; size <= (1 << 16) && cpus == 0; size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<unsigned>(size));
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<unsigned>(size));
    const bool asked = sched_getaffinity(0, bytes, set) == 0;
    // EINVAL is the kernel's answer to a mask too small for it, the one failure worth a retry at
    // double the size. errno is read before CPU_FREE can change it.
    const bool too_small = !asked && errno == EINVAL;
    if (asked) cpus = static_cast<unsigned>(CPU_COUNT_S(bytes, set));
    CPU_FREE(set);
    if (!asked && !too_small) break;
  }
  if (cpus == 0) cpus = std::thread::hardware_concurrency();
  if (const auto quota = cgroup_quota()) cpus = std::min(cpus, *quota);
  // hardware_concurrency() may return 0 when it cannot tell, and the quota's min would keep that
  // 0.
  return std::max(1u, cpus);
}

}  // namespace tessivar
