# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A survey's figures, side by side in one run. By hand:

    /usr/bin/python3 bench/make_survey.py SURVEY --files 10000
    PYTHONPATH=build/python /usr/bin/python3 bench/survey.py build SURVEY [--jobs N] [--tables K]

Over the synthetic survey's grouped tables (the first K, default all) it times
  - tessivar-cli batch-period --all-bands on every core, and the same over the
    first table's first 2 000 curves on one thread and on every core (speed-up);
  - tessivar-cli batch --periods (that table) --table, the same three ways;
  - with SURVEY/curves/ (a file per curve), the batch with a file per run and
    with --table, on one thread and on every core;
  - tessivar.dask's period_table and bins_table on a local cluster of as many
    single-threaded worker processes as cores, each table checked to hold the
    command line's bytes.
For each it prints the wall time, the CPU time (user + system, of the
children) and the load average before it: on a shared machine the load says
how many cores were really there.
"""

import argparse
import glob
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime, usage.ru_stime


class Figures:
    def __init__(self):
        self.rows = []

    def time(self, label, fn, items):
        load = os.getloadavg()[0]
        cpu0, sys0 = children_cpu()
        start = time.perf_counter()
        fn()
        wall = time.perf_counter() - start
        cpu1, sys1 = children_cpu()
        cpu, system = cpu1 - cpu0, sys1 - sys0
        self.rows.append((label, wall, cpu, system, items, load))
        print(
            f"| {label} | {wall:.2f} s | {items / wall:,.0f}/s | {cpu:.1f} s ({system:.1f} s system)"
            f" | {load:.0f} |",
            flush=True,
        )
        return wall


def cli(build, *args):
    done = subprocess.run([os.path.join(build, "tessivar-cli"), *map(str, args)],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit(f"tessivar-cli {' '.join(map(str, args))}: {done.stderr[-2000:]}")


def first_curves(table, count, path):
    """The first count objects of a grouped table (rows of one object together)."""
    seen = 0
    last = None
    with open(table) as source, open(path, "w") as out:
        out.write(source.readline())
        for line in source:
            name = line[: line.index(",")]
            if name != last:
                seen += 1
                last = name
                if seen > count:
                    break
            out.write(line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("survey")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--tables", type=int)
    parser.add_argument("--no-dask", action="store_true")
    args = parser.parse_args()
    tables = sorted(glob.glob(os.path.join(args.survey, "survey-*.csv")))[: args.tables]
    work = tempfile.mkdtemp(prefix="tessivar-survey-")
    jobs = args.jobs
    figures = Figures()
    print(f"{len(tables)} tables, {jobs} jobs, {os.cpu_count()} cores")
    print("| measure | time | curves/s | CPU | load |\n|---|---|---|---|---|")
    try:
        with open(os.path.join(args.survey, "truth.csv")) as f:
            n_all = sum(1 for _ in f) - 1
        n = n_all * len(tables) // len(sorted(glob.glob(os.path.join(args.survey, "survey-*.csv"))))
        periods = os.path.join(work, "periods.csv")
        figures.time(
            f"batch-period --all-bands, {n} curves, {jobs} jobs",
            lambda: cli(args.build, "batch-period", "--all-bands", "--group-by", "object",
                        "--jobs", jobs, "-o", periods, *tables),
            n,
        )
        bins = os.path.join(work, "bins.csv")
        figures.time(
            f"batch --table, {n} curves, {jobs} jobs",
            lambda: cli(args.build, "batch", "--periods", periods, "--group-by", "object",
                        "--jobs", jobs, "--table", bins, *tables),
            n,
        )
        subset = os.path.join(work, "subset.csv")
        first_curves(tables[0], 2000, subset)
        for j in (1, jobs):
            figures.time(
                f"batch-period --all-bands, 2000 curves, {j} jobs",
                lambda: cli(args.build, "batch-period", "--all-bands", "--group-by", "object",
                            "--jobs", j, "-o", os.path.join(work, f"p{j}.csv"), subset),
                2000,
            )
        for j in (1, jobs):
            figures.time(
                f"batch --table, 2000 curves, {j} jobs",
                lambda: cli(args.build, "batch", "--periods", periods, "--group-by", "object",
                            "--jobs", j, "--table", os.path.join(work, f"t{j}.csv"), subset),
                2000,
            )
        files = sorted(glob.glob(os.path.join(args.survey, "curves", "*.csv")))
        if files:
            for j in (1, jobs):
                out = os.path.join(work, f"out{j}")
                figures.time(
                    f"batch, a file per run, {len(files)} files, {j} jobs",
                    lambda: cli(args.build, "batch", "--periods", periods, "--format", "csv",
                                "--jobs", j, "-o", out, *files),
                    len(files),
                )
                shutil.rmtree(out)
                figures.time(
                    f"batch --table, {len(files)} files, {j} jobs",
                    lambda: cli(args.build, "batch", "--periods", periods, "--jobs", j,
                                "--table", os.path.join(work, f"ft{j}.csv"), *files),
                    len(files),
                )
        if not args.no_dask:
            import distributed
            from tessivar import dask as tdask

            with distributed.LocalCluster(n_workers=jobs, threads_per_worker=1, processes=True,
                                          dashboard_address=None) as cluster, \
                    distributed.Client(cluster) as client:
                client.wait_for_workers(jobs)
                frame = tdask.read_curves(tables)
                dask_periods = os.path.join(work, "dask-periods.csv")
                figures.time(
                    f"tessivar.dask period_table, {n} curves, {jobs} workers",
                    lambda: tdask.period_table(frame, dask_periods, time_column="mjd",
                                               mag_err="magerr", band="band", bands="all",
                                               client=client),
                    n,
                )
                dask_bins = os.path.join(work, "dask-bins.csv")
                figures.time(
                    f"tessivar.dask bins_table, {n} curves, {jobs} workers",
                    lambda: tdask.bins_table(frame, dask_bins, periods, time_column="mjd",
                                             band="band", client=client),
                    n,
                )
            for a, b in ((periods, dask_periods), (bins, dask_bins)):
                with open(a, "rb") as x, open(b, "rb") as y:
                    print(f"{os.path.basename(b)} {'==' if x.read() == y.read() else '!='} "
                          f"{os.path.basename(a)}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
