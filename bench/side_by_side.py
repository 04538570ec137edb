#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Two builds of tessivar_bench side by side, in short turns, as ratios.

Each case of the filter runs in one build, then in the other, over and over,
so that both see the same load; the figure per case is the ratio of the
medians (new / old). Run by hand:
  bench/side_by_side.py OLD/tessivar_bench NEW/tessivar_bench [FILTER] [TURNS]
"""
import json
import statistics
import subprocess
import sys


def times(bench, pattern):
    out = subprocess.run(
        [bench, "--benchmark_filter=" + pattern, "--benchmark_format=json",
         "--benchmark_min_time=0.1"], check=True, capture_output=True, text=True).stdout
    return {b["name"]: b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[b["time_unit"]]
            for b in json.loads(out)["benchmarks"]}


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    old, new = sys.argv[1], sys.argv[2]
    pattern = sys.argv[3] if len(sys.argv) > 3 else "."
    turns = int(sys.argv[4]) if len(sys.argv) > 4 else 9
    runs = {old: {}, new: {}}
    for _ in range(turns):
        for bench in (old, new):
            for name, ms in times(bench, pattern).items():
                runs[bench].setdefault(name, []).append(ms)
    for name in runs[new]:
        n = statistics.median(runs[new][name])
        if name not in runs[old]:
            print("%-45s new %8.3f ms" % (name, n))
            continue
        o = statistics.median(runs[old][name])
        print("%-45s old %8.3f ms  new %8.3f ms  new / old %.2f" % (name, o, n, n / o))


if __name__ == "__main__":
    main()
