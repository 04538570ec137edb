# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""The batch on a Dask cluster against tessivar-cli batch: the same files, byte for byte."""

import math
import os
import pickle
import random
import subprocess

import pytest

import tessivar

distributed = pytest.importorskip("distributed")
from tessivar.dask import run_batch  # noqa: E402


def light_curve(rng, n, period):
    rows = ["jd,mag,band"]
    for i in range(n):
        t = 2459000 + 40 * rng.random()
        mag = 12 + 0.5 * math.sin(2 * math.pi * t / period) + 0.05 * rng.random()
        rows.append(f"{t:.5f},{mag:.3f},{'VB'[i % 2]}")
    if rng.random() < 0.05:
        rows.append(f"{2459000 + rng.random():.5f},<14.1,V")  # skipped, with a warning
    return "\n".join(rows) + "\n"


def batch_command(cli_program, args):
    done = subprocess.run([cli_program, "batch", *map(str, args)], capture_output=True, text=True)
    return done.returncode, done.stderr


def outputs(folder):
    return {name: (folder / name).read_bytes() for name in sorted(os.listdir(folder))}


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    )
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


@pytest.fixture(scope="module")
def survey(tmp_path_factory):
    """Three hundred light curves and a periods table: two bands for some, none for one."""
    folder = tmp_path_factory.mktemp("survey")
    rng = random.Random(15)
    files, rows = [], ["object,period,epoch,band"]
    for i in range(300):
        period = 0.2 + 2 * rng.random()
        path = folder / f"star{i:03d}.csv"
        path.write_text(light_curve(rng, rng.randrange(100, 400), period))
        files.append(path)
        if i == 7:
            continue  # no row: skipped
        if i % 10 == 0:
            rows.append(f"star{i:03d},{period!r},,V")
            rows.append(f"star{i:03d},{period!r},2459001.25,B")
        else:
            rows.append(f"star{i:03d},{period!r},,V")  # one band of two: never both mixed
    bad = folder / "broken.csv"
    bad.write_text("jd,mag\n2459000.1,12.0\nlater,12.1\n")
    files.append(bad)
    rows.append("broken,0.5,,")
    periods = folder / "periods.csv"
    periods.write_text("\n".join(rows) + "\n")
    return files, periods


@pytest.mark.parametrize(
    "format, extra", [("csv", {}), ("listing", {"range": "0.5", "runs_per_task": 7})]
)
def test_outputs_equal_the_batch_commands(tmp_path, client, survey, format, extra):
    files, periods = survey
    cli_program = os.environ.get("TESSIVAR_CLI")
    if not cli_program:
        pytest.skip("TESSIVAR_CLI names no command line to compare with")
    range_args = ["--range", extra["range"]] if "range" in extra else []
    status, stderr = batch_command(
        cli_program,
        ["--periods", periods, "--format", format, *range_args, "-o", tmp_path / "cli", *files],
    )
    assert status == 1, stderr  # the broken file
    messages = []
    summary = run_batch(
        files,
        tmp_path / "dask",
        client=client,
        periods=periods,
        format=format,
        report=lambda input, text: messages.append(f"{input}: {text}"),
        **extra,
    )
    expected = outputs(tmp_path / "cli")
    assert len(expected) == 299 + 30  # star007 skipped, 30 stars in two bands
    assert outputs(tmp_path / "dask") == expected
    assert "batch: 329 done, 1 failed, 1 skipped" in stderr
    assert (summary.done, summary.failed, summary.skipped) == (329, 1, 1)
    # The command line's messages, after its own prefix, in some order.
    cli_messages = sorted(
        line.removeprefix("tessivar-cli: ") for line in stderr.splitlines()[:-1]
    )
    assert sorted(messages) == cli_messages


def test_grouped_table_and_pickled_runs(tmp_path, client):
    rng = random.Random(3)
    lines = ["name,jd,mag,band"]
    for star in ("a", "b", "c"):
        for row in light_curve(rng, 150, 0.7).splitlines()[1:]:
            lines.append(f"{star},{row}")
    rng.shuffle(lines[1:])
    table = tmp_path / "survey.csv"
    table.write_text("\n".join(lines) + "\n")
    plan = tessivar.batch_plan([table], group_by="name", period=0.7, band="V", format="json")
    assert [run.output for run in plan["runs"]] == ["a.json", "b.json", "c.json"]
    # What a worker receives computes what the client's own copy computes.
    for run in plan["runs"]:
        copy = pickle.loads(pickle.dumps(run))
        assert (copy.input, copy.output, copy.grouped) == (str(table), run.output, True)
        assert tessivar.batch_output(copy, format="json") == tessivar.batch_output(
            run, format="json"
        )
    cli_program = os.environ.get("TESSIVAR_CLI")
    if not cli_program:
        pytest.skip("TESSIVAR_CLI names no command line to compare with")
    status, stderr = batch_command(
        cli_program,
        ["--group-by", "name", "--period", "0.7", "--band", "V", "--format", "json",
         "-o", tmp_path / "cli", table],
    )
    assert status == 0, stderr
    summary = run_batch(
        [table], tmp_path / "dask", client=client, group_by="name", period=0.7, band="V",
        format="json",
    )
    assert summary.failed == 0
    assert outputs(tmp_path / "dask") == outputs(tmp_path / "cli")


def test_plan_errors(tmp_path):
    with pytest.raises(tessivar.Error, match="exclude each other"):
        tessivar.batch_plan(["a.csv"], period=1.0, periods="p.csv")
    with pytest.raises(tessivar.Error, match="group_by reads time series, which needs period or periods"):
        tessivar.batch_plan(["a.csv"], group_by="name")
    with pytest.raises(FileNotFoundError):
        tessivar.batch_plan(["a.csv"], periods="/nonexistent/periods.csv")
    with pytest.raises(IsADirectoryError, match="cannot read periods table"):
        tessivar.batch_plan(["a.csv"], periods=tmp_path)


def test_relative_inputs_open_under_the_planners_folder(tmp_path, monkeypatch, examples):
    # A worker started in another folder still reads what the client named.
    monkeypatch.chdir(examples.parent)
    (run,) = tessivar.batch_plan(["examples/survey.csv"], period=0.5672, band="V", format="json")[
        "runs"
    ]
    here = tessivar.batch_output(run, format="json")
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError):
        tessivar.batch_output(run, format="json")
    assert tessivar.batch_output(run, format="json", directory=examples.parent) == here
    assert b'"file": "examples/survey.csv"' in here


def test_replaced_outputs_keep_their_permissions(tmp_path, examples):
    """As the command line writes them: a replaced table or output keeps its
    permissions; a regular file under /dev (a tmpfs) is replaced, and an open
    descriptor's name is written in place."""
    from tessivar.dask import _write_table, write_run

    table = tmp_path / "table.csv"
    table.write_text("old\n")
    os.chmod(table, 0o640)
    _write_table(table, "h\n", ["a\n"])
    assert (table.read_text(), table.stat().st_mode & 0o777) == ("h\na\n", 0o640)
    (run,) = tessivar.batch_plan([examples / "survey.csv"], period=0.5672, band="V")["runs"]
    output = tmp_path / run.output
    output.write_text("old\n")
    os.chmod(output, 0o604)
    assert write_run(run, tmp_path)[1] is None  # a warning of its fainter-than rows
    assert output.stat().st_mode & 0o777 == 0o604
    with pytest.warns(tessivar.SkippedRowsWarning):
        assert output.read_bytes() == tessivar.batch_output(run)

    with open(table, "a") as held:
        _write_table(f"/dev/fd/{held.fileno()}", "more\n", [])
    assert table.read_text() == "h\na\nmore\n"
    if not os.access("/dev/shm", os.W_OK):
        pytest.skip("no /dev/shm to write in")
    import tempfile
    with tempfile.TemporaryDirectory(dir="/dev/shm") as shm:
        for text in ("first\n", "second\n"):
            _write_table(os.path.join(shm, "t.csv"), text, [])
        assert open(os.path.join(shm, "t.csv")).read() == "second\n"


@pytest.fixture(scope="module")
def curves(tmp_path_factory):
    """Forty curves in five bands: as one grouped table (rows shuffled) and as a file each."""
    folder = tmp_path_factory.mktemp("curves")
    rng = random.Random(26)
    rows = []
    for i in range(40):
        period = 0.3 + rng.random()
        lines = ["mjd,band,mag,magerr"]
        for j in range(60):
            t = 51000 + 300 * rng.random()
            band = "ugriz"[j % 5]
            mag = 15 + 0.3 * math.sin(2 * math.pi * t / period) + 0.1 * "ugriz".index(band)
            lines.append(f"{t:.6f},{band},{mag + 0.02 * rng.random():.4f},{0.02 + 0.01 * rng.random():.4f}")
        if i == 5:
            lines.append("51001.5,g,<16.2,0.1")  # not a magnitude: skipped
        (folder / f"obj{i:02d}.csv").write_text("\n".join(lines) + "\n")
        rows += [f"obj{i:02d},{line}" for line in lines[1:]]
    rng.shuffle(rows)
    (folder / "survey.csv").write_text("object,mjd,band,mag,magerr\n" + "\n".join(rows) + "\n")
    return folder


@pytest.mark.parametrize("grouped", [True, False])
def test_tables_equal_the_command_lines(tmp_path, client, curves, grouped):
    from tessivar import dask as tdask

    cli_program = os.environ.get("TESSIVAR_CLI")
    if not cli_program:
        pytest.skip("TESSIVAR_CLI names no command line to compare with")
    if grouped:
        # One magnitude is not a number: the column is read as text.
        inputs = ["--group-by", "object", curves / "survey.csv"]
        frame = tdask.read_curves(str(curves / "survey.csv"), dtype={"mag": "object"})
    else:
        files = sorted(curves.glob("obj*.csv"))[:12]
        frame = tdask.read_curves([str(f) for f in files], object=None, dtype={"mag": "object"})
        inputs = files
    columns = dict(time_column="mjd", band="band")
    band_choices = (("all", "--all-bands"), ("each", "--each-band")) if grouped else (("each", "--each-band"),)
    for bands, option in band_choices:
        cli_table = tmp_path / f"cli-{bands}.csv"
        done = subprocess.run(
            [cli_program, "batch-period", option, "--time", "mjd", "-o", cli_table, *inputs],
            capture_output=True, text=True,
        )
        assert done.returncode == 0, done.stderr
        # Small tasks, so that the objects spread over several partitions.
        summary = tdask.period_table(
            frame, tmp_path / f"dask-{bands}.csv", mag_err="magerr", bands=bands, client=client,
            rows_per_task=300, **columns,
        )
        assert summary.failed == 0
        assert (tmp_path / f"dask-{bands}.csv").read_bytes() == cli_table.read_bytes()
    # The classic bins, and wider ones weighted by the errors.
    cases = [("csv", [], {}), ("csv", ["--bin-width", "0.05", "--weighted"],
                                 {"bin_width": 0.05, "weighted": True})]
    if grouped:
        cases.append(("json", [], {}))
    for format, options, binning in cases:
        cli_table = tmp_path / f"bins.{format}"
        done = subprocess.run(
            [cli_program, "batch", "--periods", tmp_path / "cli-each.csv", "--time", "mjd",
             "--range", "0.5", "--format", format, *options, "--table", cli_table, *inputs],
            capture_output=True, text=True,
        )
        assert done.returncode == 0, done.stderr
        summary = tdask.bins_table(
            frame, tmp_path / f"dask-bins.{format}", tmp_path / "cli-each.csv", range="0.5",
            format=format, client=client, rows_per_task=500, **columns, **binning,
        )
        assert (summary.done, summary.failed) == (5 * (40 if grouped else 12), 0)
        assert (tmp_path / f"dask-bins.{format}").read_bytes() == cli_table.read_bytes()


def test_a_tables_folder_is_made_and_a_fault_names_the_table(tmp_path):
    from tessivar import dask as tdask

    curve = tmp_path / "star.csv"
    curve.write_text(light_curve(random.Random(3), 80, 0.6))
    frame = tdask.read_curves([str(curve)], object=None)
    table = tmp_path / "a" / "b" / "periods.csv"
    assert tdask.period_table(frame, table, bands="each").failed == 0
    assert table.read_text().startswith("object,band,period,")
    (tmp_path / "file").write_text("")
    locked = tmp_path / "locked"
    locked.mkdir(mode=0o500)
    cases = [tmp_path / "file" / "b" / "periods.csv"]
    if os.geteuid() != 0:  # the superuser may write anywhere
        cases.append(locked / "periods.csv")
    for target in cases:
        with pytest.raises(OSError) as raised:
            tdask.period_table(frame, target, bands="each")
        assert ".tmp" not in str(raised.value) and str(target.parent) in str(raised.value)


def test_names_that_are_not_utf8_travel_as_bytes(tmp_path, client):
    # A Latin-1 object name: every object is written, under the command
    # line's names, and the plan shows and pickles it.
    lines = [b"name,jd,mag"]
    rng = random.Random(4)
    for star in (b"caf\xe9", b"plain"):
        for row in light_curve(rng, 40, 0.7).splitlines()[1:]:
            jd, mag, _ = row.split(",")
            lines.append(star + f",{jd},{mag}".encode())
    table = tmp_path / "survey.csv"
    table.write_bytes(b"\n".join(lines) + b"\n")
    plan = tessivar.batch_plan([table], group_by="name", period=0.7)
    run = plan["runs"][0]
    assert os.fsencode(run.object) == b"caf\xe9"
    assert os.fsencode(run.output) in repr(run).encode("utf-8", "surrogateescape")
    assert pickle.loads(pickle.dumps(run)).object == run.object
    cli_program = os.environ.get("TESSIVAR_CLI")
    if not cli_program:
        pytest.skip("TESSIVAR_CLI names no command line to compare with")
    status, stderr = batch_command(
        cli_program, ["--group-by", "name", "--period", "0.7", "-o", tmp_path / "cli", table]
    )
    assert status == 0, stderr
    summary = run_batch([table], tmp_path / "dask", client=client, group_by="name", period=0.7)
    assert (summary.done, summary.failed) == (2, 0)
    cli_files = {n: (tmp_path / "cli" / os.fsdecode(n)).read_bytes()
                 for n in os.listdir(os.fsencode(tmp_path / "cli"))}
    dask_files = {n: (tmp_path / "dask" / os.fsdecode(n)).read_bytes()
                  for n in os.listdir(os.fsencode(tmp_path / "dask"))}
    assert dask_files == cli_files and len(cli_files) == 2
