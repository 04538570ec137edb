# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""How the fold-and-bin batch scales, side by side in one run. By hand:

    /usr/bin/python3 bench/batch_scaling.py [--build build] [--before OTHER-CLI]
        [--curves 2000] [--rounds 9] [--jobs N]

Makes `curves` synthetic time series of 100 to 1000 points (bench/batch.py's)
as a file each and as one grouped table holding the same rows, with a periods
table, then times in turns, every round in a new random order, each case on
one thread and on N (default: the CPUs this process may use):
  - the bins of every curve into one table (--table), from the files and from
    the grouped table;
  - an output file per curve, into a fresh folder and into one holding the
    outputs of an earlier run;
  - the same on N threads with MALLOC_TRIM_THRESHOLD_=65536 in the
    environment (as a Dask cluster leaves it).
With --before, another tessivar-cli (an older build) runs every case in the
same turns. Medians of the rounds are printed, with the speed-ups and the
machine's load average seen during the run; every table and folder is
checked to hold the same bytes whichever program, thread count or input made
it. The machine's load moves every figure: only ratios of one run compare.
"""

import argparse
import filecmp
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch import make_curves  # noqa: E402


def grouped_table(files, path):
    """One table of every curve's rows, an object column first."""
    with open(path, "w") as out:
        out.write("object,jd,mag,magerr\n")
        for name in files:
            stem = os.path.splitext(os.path.basename(name))[0]
            with open(name) as f:
                next(f)
                out.writelines(f"{stem},{line}" for line in f)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--before", help="another tessivar-cli to run side by side")
    parser.add_argument("--curves", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    args = parser.parse_args()
    programs = {"new": os.path.abspath(os.path.join(args.build, "tessivar-cli"))}
    if args.before:
        programs["before"] = os.path.abspath(args.before)
    work = tempfile.mkdtemp(prefix="tessivar-scaling-")
    try:
        inputs = os.path.join(work, "in")
        os.mkdir(inputs)
        files, periods = make_curves(inputs, args.curves)
        grouped = os.path.join(work, "grouped.csv")
        grouped_table(files, grouped)
        trim = dict(os.environ, MALLOC_TRIM_THRESHOLD_="65536")
        plain = {k: v for k, v in os.environ.items() if not k.startswith("MALLOC_")}

        def table_case(source, jobs, env):
            def run(program, out):
                base = [program, "batch", "--jobs", str(jobs), "--periods", periods]
                if source == "grouped":
                    base += ["--group-by", "object", "--table", out, grouped]
                else:
                    base += ["--table", out, *files]
                return base, env
            return run

        def folder_case(jobs, env):
            def run(program, out):
                return [program, "batch", "--jobs", str(jobs), "--periods", periods, "-o", out,
                        *files], env
            return run

        cases = {}
        for jobs in sorted({1, args.jobs}):
            cases[f"--table from files, {jobs} jobs"] = ("table", table_case("files", jobs, plain))
            cases[f"--table from one grouped table, {jobs} jobs"] = (
                "table", table_case("grouped", jobs, plain))
            cases[f"a file per curve, fresh folder, {jobs} jobs"] = ("fresh", folder_case(jobs, plain))
            cases[f"a file per curve, over old outputs, {jobs} jobs"] = (
                "again", folder_case(jobs, plain))
        cases[f"--table from files, {args.jobs} jobs, MALLOC_TRIM_THRESHOLD_"] = (
            "table", table_case("files", args.jobs, trim))
        cases[f"a file per curve, fresh folder, {args.jobs} jobs, MALLOC_TRIM_THRESHOLD_"] = (
            "fresh", folder_case(args.jobs, trim))

        outputs = {}  # (program, case) -> the last output made
        cpu = {(program, case): [] for program in programs for case in cases}

        def once(program, case):
            kind, make = cases[case]
            out = os.path.join(work, "out", f"{program}-{len(outputs)}-{random.random()}")
            os.makedirs(os.path.dirname(out), exist_ok=True)
            if kind == "again":
                # The folder holds an earlier run's outputs, made outside the timing.
                command, env = make(programs[program], out)
                subprocess.run(command, env=env, check=True, stderr=subprocess.DEVNULL)
            command, env = make(programs[program], out)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            subprocess.run(command, env=env, check=True, stderr=subprocess.DEVNULL)
            seconds = time.perf_counter() - start
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu[(program, case)].append(after.ru_utime - before.ru_utime + after.ru_stime -
                                        before.ru_stime)
            previous = outputs.get((program, case))
            if previous:
                shutil.rmtree(previous, ignore_errors=True) if os.path.isdir(previous) \
                    else os.remove(previous)
            outputs[(program, case)] = out
            return seconds

        # The page cache holds every input before the first timing.
        for program in programs:
            for case in cases:
                once(program, case)
        times = {key: [] for key in outputs}
        for values in cpu.values():
            values.clear()
        loads = []
        for _ in range(args.rounds):
            order = list(times)
            random.shuffle(order)
            for key in order:
                times[key].append(once(*key))
            loads.append(os.getloadavg()[0])

        reference = outputs[("new", f"--table from files, 1 jobs")]
        folder = outputs[("new", f"a file per curve, fresh folder, 1 jobs")]
        same = True
        for (program, case), out in outputs.items():
            if cases[case][0] == "table":
                same &= filecmp.cmp(reference, out, shallow=False)
            else:
                names = sorted(os.listdir(folder))
                same &= names == sorted(os.listdir(out)) and not filecmp.cmpfiles(
                    folder, out, names, shallow=False)[1]

        median = {key: statistics.median(values) for key, values in times.items()}
        cpu_median = {key: statistics.median(values) for key, values in cpu.items()}
        print(f"{args.curves} curves, {args.rounds} rounds, {args.jobs} jobs, "
              f"{len(os.sched_getaffinity(0))} CPUs usable; load average during the run "
              f"{min(loads):.1f} to {max(loads):.1f}")
        for program in programs:
            print(f"\n{program}: {programs[program]}")
            for case in cases:
                print(f"  {case:<70} {median[(program, case)] * 1000:8.1f} ms, CPU "
                      f"{cpu_median[(program, case)] * 1000:8.1f} ms")
            for kind in ("--table from files", "--table from one grouped table",
                         "a file per curve, fresh folder", "a file per curve, over old outputs"):
                one = median[(program, f"{kind}, 1 jobs")]
                many = median[(program, f"{kind}, {args.jobs} jobs")]
                work = (cpu_median[(program, f"{kind}, {args.jobs} jobs")] /
                        cpu_median[(program, f"{kind}, 1 jobs")])
                print(f"  speed-up, {kind}: {one / many:5.2f} ({one / many / args.jobs:.2f} x cores;"
                      f" CPU time {work:.2f} x one job's)")
            for kind in ("--table from files", "a file per curve, fresh folder"):
                with_trim = median[(program, f"{kind}, {args.jobs} jobs, MALLOC_TRIM_THRESHOLD_")]
                without = median[(program, f"{kind}, {args.jobs} jobs")]
                print(f"  MALLOC_TRIM_THRESHOLD_=65536, {kind}: {with_trim / without:5.2f} x")
            over = median[(program, f"a file per curve, over old outputs, 1 jobs")]
            fresh = median[(program, f"a file per curve, fresh folder, 1 jobs")]
            print(f"  over old outputs against a fresh folder, 1 job: {over / fresh:5.2f} x")
        if "before" in programs:
            print("\nnew / before, case by case:")
            for case in cases:
                print(f"  {case:<70} {median[('new', case)] / median[('before', case)]:5.2f}")
        print("outputs identical:", same)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
