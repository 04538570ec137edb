# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessivar.dask with its default chunking against the command line's batch on
the same cores, side by side in one run. By hand:

    PYTHONPATH=build/python /usr/bin/python3 bench/dask_batch.py [--build build]
        [--curves 2000] [--rounds 3] [--workers N]

Makes bench/batch.py's curves (a file each, and one grouped table of the same
rows), starts a local cluster of N single-threaded worker processes (default:
the CPUs this process may use) and times in turns, each with N jobs on the
command line:
  - run_batch (an output file per curve) against tessivar-cli batch -o;
  - bins_table over the grouped table read by read_curves() against
    tessivar-cli batch --group-by object --table;
  - period_table over the same against tessivar-cli batch-period --group-by
    object.
Each Dask result is checked to hold the command line's bytes; medians of the
rounds and their ratios (Dask's time over the command line's) are printed,
with the machine's load average.
"""

import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch import make_curves  # noqa: E402
from batch_scaling import grouped_table  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--curves", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()
    cli = os.path.abspath(os.path.join(args.build, "tessivar-cli"))
    sys.path.insert(0, os.path.join(args.build, "python"))
    import distributed
    from tessivar import dask as tdask

    work = tempfile.mkdtemp(prefix="tessivar-dask-bench-")
    try:
        inputs = os.path.join(work, "in")
        os.mkdir(inputs)
        files, periods = make_curves(inputs, args.curves)
        grouped = os.path.join(work, "grouped.csv")
        grouped_table(files, grouped)
        jobs = str(args.workers)
        out = lambda name: os.path.join(work, name)  # noqa: E731
        columns = dict(time_column="jd", mag="mag", mag_err="magerr")

        with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                      processes=True, dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            client.run(lambda: __import__("tessivar"))  # workers import the module once

            def frame():
                return tdask.read_curves(grouped)

            pairs = {
                "a file per curve": (
                    lambda: subprocess.run(
                        [cli, "batch", "--jobs", jobs, "--periods", periods, "-o", out("cli-files"),
                         *files], check=True, stderr=subprocess.DEVNULL),
                    lambda: tdask.run_batch(files, out("dask-files"), client=client,
                                            periods=periods),
                    ("cli-files", "dask-files")),
                "bins table": (
                    lambda: subprocess.run(
                        [cli, "batch", "--jobs", jobs, "--periods", periods, "--group-by", "object",
                         "--table", out("cli-bins.csv"), grouped],
                        check=True, stderr=subprocess.DEVNULL),
                    lambda: tdask.bins_table(frame(), out("dask-bins.csv"), periods,
                                             client=client, time_column="jd", mag="mag"),
                    ("cli-bins.csv", "dask-bins.csv")),
                "period table": (
                    lambda: subprocess.run(
                        [cli, "batch-period", "--jobs", jobs, "--group-by", "object", "-o",
                         out("cli-periods.csv"), grouped], check=True, stderr=subprocess.DEVNULL),
                    lambda: tdask.period_table(frame(), out("dask-periods.csv"), client=client,
                                               **columns),
                    ("cli-periods.csv", "dask-periods.csv")),
            }
            times = {(name, side): [] for name in pairs for side in ("cli", "dask")}
            loads = []
            for _ in range(args.rounds):
                for name, (on_cli, on_dask, _) in pairs.items():
                    for side, run in (("cli", on_cli), ("dask", on_dask)):
                        start = time.perf_counter()
                        run()
                        times[(name, side)].append(time.perf_counter() - start)
                loads.append(os.getloadavg()[0])

        same = True
        for name, (_, _, (a, b)) in pairs.items():
            if os.path.isdir(out(a)):
                names = sorted(os.listdir(out(a)))
                same &= names == sorted(os.listdir(out(b))) and not filecmp.cmpfiles(
                    out(a), out(b), names, shallow=False)[1]
            else:
                same &= filecmp.cmp(out(a), out(b), shallow=False)
        print(f"{args.curves} curves, {args.rounds} rounds, {args.workers} workers and jobs; "
              f"load average during the run {min(loads):.1f} to {max(loads):.1f}")
        for name in pairs:
            c = statistics.median(times[(name, "cli")])
            d = statistics.median(times[(name, "dask")])
            print(f"  {name:<18} command line {c:7.2f} s  dask {d:7.2f} s  "
                  f"throughput {c / d:5.2f} x the command line's")
        print("outputs identical:", same)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
