# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessivar-cli batch on a Dask cluster.

Two forms. Tables over a ``dask.dataframe`` (``period_table``, ``bins_table``):
light curves as rows of one or many tables with an object column, shuffled so
that each object's rows meet in one partition, the work chunked so that a task
lasts a fraction of a second; the client writes the same table, byte for byte,
as ``tessivar-cli batch-period`` or ``tessivar-cli batch --table``. And a file
per run (``run_batch``), as ``tessivar-cli batch -o``:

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
import math
import os
import sys
import time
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
    run, outdir, range="1.0", echo=False, format="listing", directory=None, limits="classic",
    binning=None,
):
    """Computes one run and writes its output.

    Returns (warning, fault): the skipped-rows warning and the error text, each
    None when there is none.
    """
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", tessivar.SkippedRowsWarning)
        try:
            text = tessivar.batch_output(
                run, range=range, echo=echo, format=format, limits=limits, directory=directory,
                **(binning or {}),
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
    try:
        _native._write_output(target, text)
    except OSError as error:
        return warning, (
            f"error 1: cannot write {_native.quoted_name(target)}: {error.strerror or error}"
        )
    return warning, None


def write_runs(
    runs, outdir, range="1.0", echo=False, format="listing", directory=None, limits="classic",
    binning=None,
):
    """write_run() for each of runs, in one task: a list of (warning, fault)."""
    return [write_run(run, outdir, range, echo, format, directory, limits, binning)
            for run in runs]


# Rows a task takes by default: about 0.1-1 s of work on one core for curves
# of about a hundred observations (a period search costs some milliseconds a
# curve, folding and binning a tenth of one, and a task's pandas work as much).
PERIOD_ROWS_PER_TASK = 20_000
BINS_ROWS_PER_TASK = 100_000
# A batch of files by default: its runs cut into about this many tasks per
# worker, enough for the workers to even out, few enough that the scheduler's
# milliseconds a task stay small beside the runs.
RUNS_PER_WORKER_TASKS = 4


def read_curves(paths, object="object", **read_csv_options):
    """A dask.dataframe of light curves from CSV files (a glob, a list, s3:// paths).

    Numbers are read as the command line reads them (``float_precision="round_trip"``),
    so the tables match its bytes. With object=None each file is one object,
    named as the command line names a file (its name without folders and extension).
    """
    import dask.dataframe as dd

    options = {"float_precision": "round_trip", **read_csv_options}
    if object is not None:
        return dd.read_csv(paths, **options)
    frame = dd.read_csv(paths, include_path_column="_path", **options)

    def named(df):
        df = df.copy()
        df["object"] = [
            _native_object_name(str(p)) for p in df["_path"].astype(str).tolist()
        ]
        return df.drop(columns="_path")

    meta = frame._meta.drop(columns="_path").assign(object=frame._meta["_path"].astype(str))
    return frame.map_partitions(named, meta=meta)


def _native_object_name(path):
    name = os.path.basename(path)
    dot = name.rfind(".")
    return name[:dot] if dot > 0 else name


# The columns the command line's reader finds by name (case-insensitive), as
# TimeSeriesOptions documents them.
_DEFAULT_NAMES = {
    "time": ("time", "t", "jd", "hjd", "bjd", "mjd", "bjd_tdb", "hjd_utc"),
    "mag": ("mag", "magnitude", "vmag"),
    "mag_err": ("magerr", "mag_err", "err", "uncertainty"),
    "band": ("band", "filter", "passband"),
}


def _columns(frame, **chosen):
    """The columns to read: those chosen, the others found by name as the
    command line finds them (time and mag must be there)."""
    names = {str(c).strip().lower(): c for c in reversed(list(frame.columns))}
    out = {}
    for key, value in chosen.items():
        if value is None and key in _DEFAULT_NAMES:
            value = next((names[n] for n in _DEFAULT_NAMES[key] if n in names), None)
            if value is None and key in ("time", "mag"):
                raise tessivar.Error(f"no {key} column: name it ({key} column names one of "
                                     f"{', '.join(_DEFAULT_NAMES[key])})")
        out[key] = value
    return out


def _with_order(df, partition_info=None):
    """Each row's place in the input: partition, then row within it."""
    df = df.copy()
    df["_part"] = (partition_info or {}).get("number", 0)
    df["_row"] = range(len(df))
    return df


def _grouped(frame, object, rows_per_task, npartitions, workers):
    """frame shuffled so that each object's rows are in one partition, in
    partitions of about rows_per_task rows (at least one per worker), each
    row keeping its place."""
    frame = frame.map_partitions(
        _with_order, meta=frame._meta.assign(_part=0, _row=0)
    ).persist()
    if npartitions is None:
        npartitions = max(workers, math.ceil(len(frame) / rows_per_task))
    return frame.shuffle(on=object, npartitions=npartitions)


def _number(text):
    """A magnitude as a reader reads it (correctly rounded), NaN when it is none."""
    try:
        return float(text)
    except (TypeError, ValueError):
        return float("nan")


def _pieces(df, columns, make):
    """One partition's objects, each as (part, row, object, text, fault)."""
    import pandas as pd

    out = []
    if len(df):
        # Rows whose magnitude is not a number are skipped, as a reader skips them.
        mag = df[columns["mag"]]
        if mag.dtype == object:  # read as text: "<14.2" and the like among the numbers
            mag = pd.Series([_number(x) for x in mag], index=df.index, dtype="float64")
        df = df.assign(**{columns["mag"]: mag})[mag.notna() & (mag.abs() != float("inf"))]
        df = df.sort_values(["_part", "_row"], kind="stable")
        for name, rows in df.groupby(columns["object"], sort=False):
            first = rows.iloc[0]
            for index, (text, fault) in enumerate(make(str(name), rows)):
                out.append((int(first["_part"]), int(first["_row"]), index, str(name), text, fault))
    return pd.DataFrame(out, columns=["_part", "_row", "_index", "object", "text", "fault"])


def _pieces_meta():
    import pandas as pd

    return pd.DataFrame(
        {
            "_part": pd.Series([], dtype="int64"),
            "_row": pd.Series([], dtype="int64"),
            "_index": pd.Series([], dtype="int64"),
            "object": pd.Series([], dtype="object"),
            "text": pd.Series([], dtype="object"),
            "fault": pd.Series([], dtype="object"),
        }
    )


def _column(rows, name):
    return None if name is None or name not in rows else rows[name]


def _bands(rows, name):
    column = _column(rows, name)
    return None if column is None else column.astype(str).tolist()


def _period_task(df, columns, options):
    def make(name, rows):
        err = _column(rows, columns["mag_err"])
        try:
            text = _native.period_table_rows(
                name,
                rows[columns["time"]].to_numpy(dtype="float64"),
                rows[columns["mag"]].to_numpy(dtype="float64"),
                None if err is None else err.to_numpy(dtype="float64"),
                _bands(rows, columns["band"]),
                **options,
            )
            yield text, None
        except tessivar.Error as error:
            yield "", str(error)

    return _pieces(df, columns, make)


def _bins_task(df, columns, periods, options):
    """One partition's bins, every object in one call into the core: a run
    costs a tenth of a millisecond, less than pandas' grouping of one object."""
    import pandas as pd

    if not len(df):
        return _pieces_meta()
    mag = df[columns["mag"]]
    if mag.dtype == object:
        mag = pd.Series([_number(x) for x in mag], index=df.index, dtype="float64")
    df = df.assign(**{columns["mag"]: mag})[mag.notna() & (mag.abs() != float("inf"))]
    df = df.sort_values(["_part", "_row"], kind="stable")
    err = _column(df, columns.get("mag_err"))
    if err is not None and err.dtype == object:
        err = pd.Series([_number(x) for x in err], index=df.index, dtype="float64")
    pieces = _native.bins_table_partition(
        df[columns["object"]].astype(str).tolist(),
        df[columns["time"]].to_numpy(dtype="float64"),
        df[columns["mag"]].to_numpy(dtype="float64"),
        _bands(df, columns["band"]),
        periods=periods,
        mag_err=None if err is None else err.to_numpy(dtype="float64"),
        **options,
    )
    part = df["_part"].to_numpy()
    row = df["_row"].to_numpy()
    return pd.DataFrame(
        [(int(part[first]), int(row[first]), run, name, text, fault)
         for first, run, name, text, fault in pieces],
        columns=["_part", "_row", "_index", "object", "text", "fault"],
    )


def _write_table(path, header, pieces):
    """The table under path once complete, by the command line's own writer:
    through a symbolic link the file it names is replaced; a device, a FIFO
    or an open descriptor is written to in place."""
    # The folder is made when missing, as the command line makes it; a fault
    # names the table, never the temporary file behind it.
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    out = _native._TableWriter(path)
    out.write(header)
    for text in pieces:
        out.write(text)
    out.commit()


def _table(kind, frame, path, task, columns, format, client, report, npartitions, rows_per_task,
           mark_skipped=False):
    start = time.monotonic()
    summary = BatchSummary()
    workers = len(client.scheduler_info()["workers"]) if client is not None else 1
    grouped = _grouped(frame, columns["object"], rows_per_task, npartitions, workers)
    work = grouped.map_partitions(task, meta=_pieces_meta())
    # Each partition's pieces come to the client on their own: gathered into
    # one frame on a worker first, a large table would overflow that worker.
    import pandas as pd

    parts = work.to_delayed()
    if client is not None:
        done = client.gather(client.compute(parts))
    else:
        import dask

        done = dask.compute(*parts)
    result = pd.concat(done, ignore_index=True) if len(done) else _pieces_meta()
    result = result.sort_values(["_part", "_row", "_index"], kind="stable")
    texts = []
    for name, text, fault in zip(result["object"], result["text"], result["fault"]):
        if text is None and fault is None:
            summary.skipped += 1
            message = f"skipped: no row for the object \"{name}\" in the periods table"
        elif fault is not None:
            summary.failed += 1
            message = fault
        else:
            summary.done += 1
            texts.append(text)
            continue
        summary.messages.append((name, message))
        if report is not None:
            report(name, message)
    _write_table(path, _native.table_header(kind, format), texts)
    summary.seconds = time.monotonic() - start
    return summary


def period_table(
    frame,
    path,
    *,
    object="object",
    time_column=None,
    mag=None,
    mag_err=None,
    band=None,
    bands="one",
    band_kept=None,
    method="ls",
    min_period=None,
    max_period=None,
    oversample=10.0,
    format="csv",
    client=None,
    report=None,
    npartitions=None,
    rows_per_task=PERIOD_ROWS_PER_TASK,
):
    """tessivar-cli batch-period over a dask.dataframe: writes its table at path.

    frame holds every light curve's rows with the columns named by object,
    time_column, mag and optionally mag_err and band; one not named is found
    by its name as the command line finds it (mjd, magnitude, magerr, filter
    and the others of --help). bands, band_kept:
    --all-bands ("all"), --each-band ("each"), --band. Returns a BatchSummary;
    a search that fails adds no row, as on the command line.
    """
    columns = _columns(frame, object=object, time=time_column, mag=mag, mag_err=mag_err, band=band)
    options = dict(
        bands=bands,
        band_kept=band_kept,
        method=method,
        min_period=min_period,
        max_period=max_period,
        oversample=oversample,
        format=format,
    )
    return _table(
        "periods", frame, path,
        lambda df: _period_task(df, columns, options),
        columns, format, client, report, npartitions, rows_per_task,
    )


def bins_table(
    frame,
    path,
    periods,
    *,
    object="object",
    time_column=None,
    mag=None,
    band=None,
    range="1.0",
    limits="classic",
    format="csv",
    client=None,
    report=None,
    npartitions=None,
    rows_per_task=BINS_ROWS_PER_TASK,
    mag_err=None,
    bin_width=None,
    bins=None,
    weighted=False,
):
    """tessivar-cli batch --periods PERIODS --group-by OBJECT --table PATH over a
    dask.dataframe: every object with rows in the periods table folded and
    binned, one table out. Returns a BatchSummary. bin_width, bins and
    weighted are --bin-width, --bins and --weighted; the weights are the
    mag_err column's (found by name as the command line finds it)."""
    entries = {}
    for name, period, epoch, row_band, _line in _native.read_periods_table(periods):
        entries.setdefault(name, []).append((period, epoch, row_band))
    columns = _columns(frame, object=object, time=time_column, mag=mag, mag_err=mag_err,
                       band=band)
    options = dict(range=range, limits=limits, format=format, bin_width=bin_width, bins=bins,
                   weighted=weighted)
    return _table(
        "bins", frame, path,
        lambda df: _bins_task(df, columns, entries, options),
        columns, format, client, report, npartitions, rows_per_task,
    )


def run_batch(
    files,
    outdir,
    *,
    scheduler=None,
    client=None,
    workers=None,
    runs_per_task=None,
    range="1.0",
    echo=False,
    format="listing",
    limits="classic",
    report=None,
    bin_width=None,
    bins=None,
    weighted=False,
    **plan_options,
):
    """Runs a batch on a Dask cluster and returns a BatchSummary.

    files, format, and plan_options (periods, group_by, period, epoch, time,
    mag, band_column, band, delimiter) are those of tessivar.batch_plan();
    range, echo, limits, bin_width, bins and weighted those of
    tessivar.batch_output() (the bin options need a period, a periods table
    or group_by, as on the command line). The cluster is client (a
    distributed.Client), else the scheduler at the address scheduler, else a
    local cluster of workers processes (default: the cores). report, when
    given, is called with each (input, text) message as it comes.

    Each task runs runs_per_task light curves; by default the runs are cut
    into about four tasks per worker (RUNS_PER_WORKER_TASKS), since a run
    takes well under a millisecond and the scheduler some milliseconds a task.
    """
    from distributed import Client, LocalCluster, as_completed

    binning = dict(bin_width=bin_width, bins=bins, weighted=weighted)
    if bin_width is not None and bins is not None:
        raise tessivar.Error("give bin_width or bins, not both")
    given = [name for name in ("bin_width", "bins") if binning[name] is not None]
    given += ["weighted"] if weighted else []
    if given and not any(plan_options.get(k) is not None for k in ("period", "periods", "group_by")):
        raise tessivar.Error(given[0] + " bins a time series' run, which needs a period; a phased "
                             "file's run keeps the classic bins")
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
                    n_workers=workers or tessivar.usable_cpus(),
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
        if runs_per_task is None:
            workers_there = max(1, len(client.scheduler_info()["workers"]))
            runs_per_task = math.ceil(len(runs) / (RUNS_PER_WORKER_TASKS * workers_there))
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
            binning=binning,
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
        description="tessivar-cli batch on a Dask cluster, light curves in chunks: "
        "the same outputs, byte for byte.",
    )
    parser.add_argument("files", nargs="+", metavar="FILE")
    parser.add_argument("-o", "--output", required=True, metavar="OUTDIR")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="default: a local cluster")
    parser.add_argument("--workers", type=int, help="local cluster's worker processes")
    parser.add_argument("--runs-per-task", type=int, metavar="N",
                        help="default: about four tasks per worker")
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
    parser.add_argument("--bin-width", type=float, metavar="W")
    parser.add_argument("--bins", type=float, metavar="N")
    parser.add_argument("--weighted", action="store_true")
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
            bin_width=args.bin_width,
            bins=args.bins,
            weighted=args.weighted,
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
