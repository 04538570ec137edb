#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""In-process time of a compute run against numpy on the same points.

From a file: numpy's side is np.loadtxt of the file plus a 0.01-phase binning
(the mean of the magnitudes within +-0.005 of each bin's phase, bins 0..100);
tessivar's is tessivar_bench's BM_RunGivenFile on the same file (the listing
only, as the command line runs it).

From arrays, in Python (the module in BUILD/python): tessivar.bin on 5000
points against the same binning by np.bincount, a cruder reduction but the
yardstick a Python user holds; and on one million points with
limits="none" against np.argsort, np.searchsorted and np.add.reduceat.

The sides take turns, and each ratio is of the medians.
Run by hand:  bench/numpy_binning.py [build-dir]
"""
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np


def numpy_run(path):
    data = np.loadtxt(path)
    phase, mag = data[:, 0], data[:, 1]
    k = np.rint(phase * 100.0).astype(np.int64)
    inside = (k >= 0) & (k <= 100)
    counts = np.bincount(k[inside], minlength=101)
    sums = np.bincount(k[inside], weights=mag[inside], minlength=101)
    with np.errstate(invalid="ignore"):
        return sums / counts


def bincount_binning(phase, mag):
    k = np.rint(phase * 100.0).astype(np.int64)
    inside = (k >= 0) & (k <= 100)
    counts = np.bincount(k[inside], minlength=101)
    sums = np.bincount(k[inside], weights=mag[inside], minlength=101)
    with np.errstate(invalid="ignore"):
        return sums / counts


def reduceat_binning(phase, mag):
    order = np.argsort(phase, kind="stable")
    p, m = phase[order], mag[order]
    edges = np.searchsorted(p, np.arange(101) * 0.01 - 0.005, side="right")
    return np.add.reduceat(m, edges) / np.diff(np.append(edges, p.size))


def timed(call, loops):
    start = time.perf_counter()
    for _ in range(loops):
        call()
    return (time.perf_counter() - start) / loops


def in_turns(ours, theirs, turns, loops):
    a, b = [], []
    for _ in range(turns):
        a.append(timed(ours, loops))
        b.append(timed(theirs, loops))
    return statistics.median(a), statistics.median(b)


def python_side(build):
    sys.path.insert(0, os.path.join(os.path.abspath(build), "python"))
    try:
        import tessivar
    except ImportError:
        print("no tessivar module in %s/python: Python figures left out" % build)
        return
    rng = np.random.default_rng(1)
    phase = rng.uniform(0.0, 1.0, 5000)
    # Starting above phase 0.005, so no copies at phase + 1 push a classic run past 5000.
    phase = np.roll(phase, -int(np.argmax(phase >= 0.005)))
    mag = 12.0 + 0.3 * np.sin(2 * np.pi * phase) + rng.normal(0.0, 0.02, phase.size)
    t, n = in_turns(lambda: tessivar.bin(phase, mag), lambda: bincount_binning(phase, mag), 15, 200)
    print("tessivar.bin, 5000 points       median %.1f us" % (t * 1e6))
    print("numpy bincount binning          median %.1f us" % (n * 1e6))
    print("tessivar / numpy:               %.2f" % (t / n))
    phase = rng.uniform(0.0, 1.0, 1_000_000)
    mag = 12.0 + rng.normal(0.0, 0.02, phase.size)
    t, n = in_turns(lambda: tessivar.bin(phase, mag, limits="none"),
                    lambda: reduceat_binning(phase, mag), 7, 1)
    print("tessivar.bin, 1e6, no limits    median %.1f ms" % (t * 1e3))
    print("numpy argsort + reduceat        median %.1f ms" % (n * 1e3))
    print("tessivar / numpy:               %.2f" % (t / n))


def numpy_median(path, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        numpy_run(path)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def tessivar_median(bench, path):
    env = dict(os.environ, TESSIVAR_BENCH_FILE=path)
    out = subprocess.run(
        [bench, "--benchmark_filter=BM_RunGivenFile$", "--benchmark_format=json",
         "--benchmark_min_time=0.2"],
        env=env, check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"][0]["real_time"] / 1e3  # reported in ms


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    bench = os.path.join(os.path.abspath(build), "tessivar_bench")
    if not os.access(bench, os.X_OK):
        raise SystemExit("no %s: build with the benchmarks first" % bench)
    rng = random.Random(12)
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "5000.dat")
        with open(path, "w") as f:
            for _ in range(5000):
                f.write("%.6f %.4f\n" % (0.005 + 0.995 * rng.random(), 10 + rng.random()))
        numpy_times, tessivar_times = [], []
        for _ in range(15):  # short turns, so that both see the same load
            numpy_times.append(numpy_median(path, 100))
            tessivar_times.append(tessivar_median(bench, path))
        n = statistics.median(numpy_times)
        t = statistics.median(tessivar_times)
        print("numpy loadtxt + 0.01 binning   median %.3f ms" % (n * 1e3))
        print("tessivar compute run           median %.3f ms" % (t * 1e3))
        print("tessivar / numpy:              %.2f" % (t / n))
    python_side(build)


if __name__ == "__main__":
    main()
