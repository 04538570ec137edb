# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessivar-cli batch on a Dask cluster: one task per light curve.

The client plans the runs exactly as the command line does (periods table,
grouped tables, output names), the workers compute each output with the same
core and write it under a temporary name that they then rename, so the files
in the output folder are byte for byte those of ``tessivar-cli batch``. The
inputs and the output folder must be at the same paths on every worker: a
shared file system.

    python3 -m tessivar.dask [--scheduler ADDRESS] [batch options] -o OUTDIR FILE...

Without a scheduler address it starts a local cluster of worker processes.
"""

import argparse
import builtins
import dataclasses
import os
import sys
import time
import uuid
import warnings

import tessivar
from tessivar import _native


@dataclasses.dataclass
class BatchSummary:
    done: int = 0
    failed: int = 0
    skipped: int = 0
    seconds: float = 0.0
    # (input, text) in the order reported, as the command line prints them.
    messages: list = dataclasses.field(default_factory=list)

    def line(self):
        return _native.batch_summary(self.done, self.failed, self.skipped, self.seconds)


def write_run(
    run, outdir, range="1.0", echo=False, format="listing", directory=None, limits="classic"
):
    """Computes one run and writes its output.

    Returns (warning, fault): the skipped-rows warning and the error text, each
    None when there is none.
    """
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", tessivar.SkippedRowsWarning)
        try:
            text = tessivar.batch_output(
                run, range=range, echo=echo, format=format, limits=limits, directory=directory
            )
            fault = None
        except tessivar.Error as error:
            fault = str(error)
        except OSError as error:
            fault = f"error 1: {error.strerror or error}"
    warning = next(
        (str(w.message) for w in caught if issubclass(w.category, tessivar.SkippedRowsWarning)),
        None,
    )
    if fault is not None:
        return warning, fault
    target = os.path.join(outdir, run.output)
    temp = os.path.join(outdir, f".{run.output}.tmp-{os.getpid()}-{uuid.uuid4().hex}")
    try:
        with open(temp, "wb") as out:
            out.write(text)
        os.replace(temp, target)
    except OSError as error:
        try:
            os.unlink(temp)
        except OSError:
            pass
        return warning, (
            f"error 1: cannot write {_native.quoted_name(target)}: {error.strerror or error}"
        )
    return warning, None


def write_runs(
    runs, outdir, range="1.0", echo=False, format="listing", directory=None, limits="classic"
):
    """write_run() for each of runs, in one task: a list of (warning, fault)."""
    return [write_run(run, outdir, range, echo, format, directory, limits) for run in runs]


def run_batch(
    files,
    outdir,
    *,
    scheduler=None,
    client=None,
    workers=None,
    runs_per_task=1,
    range="1.0",
    echo=False,
    format="listing",
    limits="classic",
    report=None,
    **plan_options,
):
    """Runs a batch on a Dask cluster and returns a BatchSummary.

    files, format, and plan_options (periods, group_by, period, epoch, time,
    mag, band_column, band, delimiter) are those of tessivar.batch_plan();
    range, echo and limits those of tessivar.batch_output(). The cluster is client (a
    distributed.Client), else the scheduler at the address scheduler, else a
    local cluster of workers processes (default: the cores). report, when
    given, is called with each (input, text) message as it comes.

    Each task runs one light curve; runs_per_task above 1 sends them in
    chunks, which spares the scheduler its per-task cost when runs are short.
    """
    from distributed import Client, LocalCluster, as_completed

    start = time.monotonic()
    summary = BatchSummary()

    def note(input, text):
        summary.messages.append((input, text))
        if report is not None:
            report(input, text)

    plan = tessivar.batch_plan(files, format=format, **plan_options)
    os.makedirs(outdir, exist_ok=True)
    # Inputs named as the command line shows them.
    for input, text in plan["warnings"]:
        note(_native.shown_name(input), "warning: " + text)
    for input, text in plan["skipped"]:
        note(_native.shown_name(input), "skipped: " + text)
    for input, text in plan["failed"]:
        note(_native.shown_name(input), text)
    summary.skipped = len(plan["skipped"])
    summary.failed = len(plan["failed"])

    own = []  # what this call starts, it also closes
    try:
        if client is None:
            if scheduler is None:
                cluster = LocalCluster(
                    n_workers=workers or len(os.sched_getaffinity(0)),
                    threads_per_worker=1,
                    processes=True,
                    dashboard_address=None,
                )
                own.append(cluster)
                client = Client(cluster)
            else:
                client = Client(scheduler)
            own.append(client)
        runs = plan["runs"]
        step = max(1, int(runs_per_task))
        chunks = [runs[i : i + step] for i in builtins.range(0, len(runs), step)]
        futures = client.map(
            write_runs,
            chunks,
            outdir=os.path.abspath(outdir),
            range=range,
            echo=echo,
            format=format,
            limits=limits,
            directory=os.getcwd(),  # relative inputs, for workers started elsewhere
            pure=False,
        )
        where = {future.key: chunk for future, chunk in zip(futures, chunks)}
        for future in as_completed(futures):
            for run, (warning, fault) in zip(where[future.key], future.result()):
                if warning is not None:
                    note(run.prefix, "warning: " + warning)
                if fault is None:
                    summary.done += 1
                else:
                    summary.failed += 1
                    note(run.prefix, fault)
    finally:
        for thing in reversed(own):
            thing.close()
    summary.seconds = time.monotonic() - start
    return summary


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tessivar.dask",
        description="tessivar-cli batch on a Dask cluster, one task per light curve: "
        "the same outputs, byte for byte.",
    )
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("-o", "--output", required=True, metavar="OUTDIR")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="default: a local cluster")
    parser.add_argument("--workers", type=int, help="local cluster's worker processes")
    parser.add_argument("--runs-per-task", type=int, default=1, metavar="N")
    parser.add_argument("--periods", metavar="TABLE")
    parser.add_argument("--group-by", metavar="COL")
    parser.add_argument("--format", choices=["listing", "csv", "json"], default="listing")
    parser.add_argument("--range", default="1.0", metavar="TEXT")
    parser.add_argument("--echo", action="store_true")
    parser.add_argument("--no-limits", action="store_true")
    parser.add_argument("--period", type=float)
    parser.add_argument("--epoch", type=float)
    for option in ("--time", "--mag", "--band-column"):
        parser.add_argument(option, metavar="COL")
    parser.add_argument("--band", metavar="NAME")
    parser.add_argument("--delimiter", metavar="D")
    args = parser.parse_args(argv)

    def column(text):
        return int(text) if text is not None and text.isdigit() else text

    def report(input, text):
        print(f"tessivar.dask: {input}: {text}", file=sys.stderr, flush=True)

    try:
        summary = run_batch(
            args.files,
            args.output,
            scheduler=args.scheduler,
            workers=args.workers,
            runs_per_task=args.runs_per_task,
            range=args.range,
            echo=args.echo,
            format=args.format,
            limits="none" if args.no_limits else "classic",
            report=report,
            periods=args.periods,
            group_by=column(args.group_by),
            period=args.period,
            epoch=args.epoch,
            time=column(args.time),
            mag=column(args.mag),
            band_column=column(args.band_column),
            band=args.band,
            delimiter=args.delimiter,
        )
    except (tessivar.Error, OSError) as error:
        print(f"tessivar.dask: {error}", file=sys.stderr)
        return 1
    print(f"tessivar.dask: {summary.line()}", file=sys.stderr)
    return 1 if summary.failed else 0


if __name__ == "__main__":
    sys.exit(main())
