# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Batch figures, side by side in one run. By hand:

    PYTHONPATH=build/python /usr/bin/python3 bench/batch.py [build-dir] [curves]

Makes `curves` (default 10 000) synthetic time series of 100 to 1000 points
with a periods table, then times over the same files:
  - tessivar-cli batch --jobs 1 (runs per second),
  - tessivar-cli batch on every core the process may use (speed-up),
  - one tessivar-cli process per file, one after the other (against the batch
    on one thread),
  - tessivar.dask on a local cluster of as many worker processes as cores,
    one task per light curve and 100 a task (against the batch on the same
    cores).
Every output folder is checked to hold the same bytes. The machine's load
moves every figure; only the ratios of one run compare.
"""

import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time


def make_curves(folder, count):
    rng = random.Random(10000)
    rows = ["object,period,epoch,band"]
    files = []
    for i in range(count):
        period = 0.2 + 5 * rng.random()
        n = rng.randrange(100, 1001)
        lines = ["jd,mag,magerr"]
        t0 = 2459000 + rng.random()
        amp = 0.1 + rng.random()
        for _ in range(n):
            t = t0 + 200 * rng.random()
            mag = 13 + amp * math.sin(2 * math.pi * (t - t0) / period) + rng.gauss(0, 0.02)
            lines.append(f"{t:.5f},{mag:.4f},0.020")
        name = f"lc{i:05d}"
        path = os.path.join(folder, name + ".csv")
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")
        files.append(path)
        rows.append(f"{name},{period!r},,")
    table = os.path.join(folder, "periods.csv")
    with open(table, "w") as f:
        f.write("\n".join(rows) + "\n")
    return files, table


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def same_bytes(a, b):
    names = sorted(os.listdir(a))
    if names != sorted(os.listdir(b)):
        return False
    for name in names:
        with open(os.path.join(a, name), "rb") as x, open(os.path.join(b, name), "rb") as y:
            if x.read() != y.read():
                return False
    return True


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    cli = os.path.abspath(os.path.join(build, "tessivar-cli"))
    cores = len(os.sched_getaffinity(0))
    work = tempfile.mkdtemp(prefix="tessivar-bench-")
    try:
        inputs = os.path.join(work, "in")
        os.mkdir(inputs)
        files, table = make_curves(inputs, count)
        periods = {}
        with open(table) as f:
            next(f)
            for line in f:
                name, period = line.split(",")[:2]
                periods[name] = period
        points = sum(1 for path in files for _ in open(path)) - len(files)

        def batch(jobs, out):
            subprocess.run(
                [cli, "batch", "--jobs", str(jobs), "--periods", table, "-o", out, *files],
                check=True, stderr=subprocess.DEVNULL,
            )

        def per_process(out):
            os.mkdir(out)
            for path in files:
                name = os.path.splitext(os.path.basename(path))[0]
                with open(os.path.join(out, name + ".txt"), "wb") as f:
                    subprocess.run([cli, "--period", periods[name], path], stdout=f, check=True)

        # The page cache holds every input before the first timing.
        batch(1, os.path.join(work, "warm"))
        one = timed(lambda: batch(1, os.path.join(work, "one")))
        every = timed(lambda: batch(cores, os.path.join(work, "every")))
        # How far it scales before the machine's other load caps it.
        steps = [j for j in (2, 4, 8) if j < cores]
        partial = {j: timed(lambda: batch(j, os.path.join(work, f"jobs{j}"))) for j in steps}
        processes = timed(lambda: per_process(os.path.join(work, "processes")))

        sys.path.insert(0, os.path.join(build, "python"))
        import distributed
        from tessivar.dask import run_batch

        cluster = distributed.LocalCluster(
            n_workers=cores, threads_per_worker=1, processes=True, dashboard_address=None
        )
        with distributed.Client(cluster) as client:
            client.run(lambda: __import__("tessivar"))  # workers import the module once
            dask_seconds = timed(
                lambda: run_batch(files, os.path.join(work, "dask"), client=client, periods=table)
            )
            chunked_seconds = timed(
                lambda: run_batch(
                    files, os.path.join(work, "chunked"), client=client, periods=table,
                    runs_per_task=100,
                )
            )
        cluster.close()

        same = all(
            same_bytes(os.path.join(work, "one"), os.path.join(work, other))
            for other in ("every", "processes", "dask", "chunked")
        )
        print(f"{count} light curves, {points} points, {cores} cores usable (shared machine)")
        print(f"batch, 1 thread:           {one:7.2f} s  {count / one:8.0f} curves/s")
        print(f"batch, {cores:2d} threads:         {every:7.2f} s  speed-up {one / every:5.2f}"
              f" ({one / every / cores:.2f} x cores)")
        for j in steps:
            print(f"batch, {j:2d} threads:         {partial[j]:7.2f} s  speed-up "
                  f"{one / partial[j]:5.2f} ({one / partial[j] / j:.2f} x threads)")
        print(f"one process per file:      {processes:7.2f} s  batch on 1 thread is "
              f"{processes / one:5.1f} x faster")
        print(f"dask, {cores:2d} local workers:    {dask_seconds:7.2f} s  "
              f"{dask_seconds / every:5.2f} x the batch's time on the same cores")
        print(f"dask, 100 curves a task:   {chunked_seconds:7.2f} s  "
              f"{chunked_seconds / every:5.2f} x the batch's time on the same cores")
        print("outputs identical:", same)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
