// SPDX-FileCopyrightText: 2026 The Tessivar developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string_view>

namespace tessivar {

// How many threads this process can keep busy: the CPUs of its affinity mask
// (taskset, a cpuset), fewer where its cgroup's CPU quota allows fewer, at
// least one. The machine's core count alone would start a thread per core
// on a process pinned to one, which then take turns on it.
unsigned usable_cpus();

// The CPUs a cgroup's quota amounts to, rounded up: from cgroup v2's cpu.max
// ("150000 100000" -> 2), or from v1's quota and period in microseconds
// ("-1" is none). Nothing for no quota or a text not understood.
std::optional<unsigned> quota_cpus(std::string_view cpu_max);
std::optional<unsigned> quota_cpus(long long quota, long long period);

}  // namespace tessivar
