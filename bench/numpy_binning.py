#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""In-process time of a compute run against numpy on the same 5000 points.

numpy's side is np.loadtxt of the file plus a 0.01-phase binning (the mean of
the magnitudes within +-0.005 of each bin's phase, bins 0..100); tessivar's is
tessivar_bench's BM_RunGivenFile on the same file (the listing only, as the
command line runs it). The two take turns, and the ratio is of the medians.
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


if __name__ == "__main__":
    main()
