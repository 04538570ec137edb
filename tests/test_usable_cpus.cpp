// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/period/usable_cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <vector>

namespace tessivar {
namespace {

// A process pinned to some CPUs (taskset, a cpuset) gets a thread for each of
// them, not one for every core of the machine.
TEST(UsableCpus, FollowTheAffinityMask) {
  cpu_set_t whole;
  ASSERT_EQ(sched_getaffinity(0, sizeof whole, &whole), 0);
  std::vector<int> mine;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &whole)) mine.push_back(cpu);
  // A quota below the mask, if the test runs under one, caps every count.
  const unsigned cap = usable_cpus();
  EXPECT_EQ(cap, std::min<unsigned>(static_cast<unsigned>(mine.size()), cap));
  for (const std::size_t count : {std::size_t{1}, std::size_t{2}, mine.size() - 1}) {
    if (count < 1 || count > mine.size()) continue;
    SCOPED_TRACE(count);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < count; ++i) CPU_SET(mine[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(usable_cpus(), std::min(static_cast<unsigned>(count), cap));
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof whole, &whole), 0);
}

TEST(UsableCpus, QuotaOfACgroup) {
  struct Case {
    const char* cpu_max;
    std::optional<unsigned> cpus;
  };
  const Case cases[] = {
      {"max 100000", std::nullopt}, {"100000 100000", 1u},      {"150000 100000", 2u},
      {"50000 100000", 1u},         {"800000 100000", 8u},      {"", std::nullopt},
      {"100000", std::nullopt},     {"x 100000", std::nullopt}, {"100000 0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpu_max);
    EXPECT_EQ(quota_cpus(c.cpu_max), c.cpus);
  }
  EXPECT_EQ(quota_cpus(-1, 100000), std::nullopt);  // cgroup v1: no quota
  EXPECT_EQ(quota_cpus(250000, 100000), 3u);
}

}  // namespace
}  // namespace tessivar
