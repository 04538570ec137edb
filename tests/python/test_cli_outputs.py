# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Keys and columns of the command line's tables that readers of them rely on."""
import json
import os
import subprocess

import numpy as np
import pytest


def run_cli(*args, cwd=None):
    program = os.environ.get("TESSIVAR_CLI")
    if not program:
        pytest.skip("TESSIVAR_CLI names no command line")
    return subprocess.run([program, *map(str, args)], capture_output=True, text=True, cwd=cwd,
                          check=False)


def sinusoid(n, period, seed):
    rng = np.random.default_rng(seed)
    t = np.sort(rng.uniform(2458000, 2458020, n))
    return t, np.sin(2 * np.pi * t / period)


def flux_file(path, skipped_row):
    t, s = sinusoid(120, 0.61, 2)
    lines = ["time,flux,flux_err"]
    for i, (a, b) in enumerate(zip(t, 1000 * (1 + 0.05 * s))):
        lines.append(f"{a:.6f},{'n/a' if i == skipped_row else f'{b:.4f}'},1.0")
    path.write_text("\n".join(lines) + "\n")
    return path


@pytest.mark.parametrize("zero_point, skipped_row, scale, first_skipped_line", [
    ("0", 6, "instrumental magnitude", 8),  # the header is line 1, row 0 line 2
    ("20", None, None, None),
])
def test_json_says_the_magnitude_scale_and_the_first_skipped_line(
        tmp_path, zero_point, skipped_row, scale, first_skipped_line):
    data = flux_file(tmp_path / "flux.csv", skipped_row)
    common = ["--format", "json", "--flux", "flux", "--zero-point", zero_point, data]
    bins = run_cli("--period", "0.61", *common)
    search = run_cli("period", "--min-period", "0.3", "--max-period", "2", *common)
    for done in (bins, search):
        assert done.returncode == 0, done.stderr
    series = json.loads(bins.stdout)["series"]
    head = json.loads(search.stdout)
    for magnitude in (series["magnitude"], head["magnitude"]):
        assert magnitude.get("scale") == scale
    assert series["first_skipped_line"] == first_skipped_line
    assert series["skipped_rows"] == head["skipped_rows"] == (0 if skipped_row is None else 1)


def test_batch_period_objects_paths_and_observations(tmp_path):
    def write(name, n):
        path = tmp_path / name
        path.parent.mkdir(exist_ok=True)
        t, s = sinusoid(n, 0.83, n)
        path.write_text("t,mag\n" + "".join(f"{a:.6f},{12 + 0.3 * b:.5f}\n" for a, b in zip(t, s)))
        return path
    write("a.csv", 50)
    write("sub/a.csv", 90)
    other = write("far/c.csv", 70)
    done = run_cli("batch-period", "--min-period", "0.3", "--max-period", "2", "-o", "out.csv",
                   "a.csv", "sub/a.csv", other, cwd=tmp_path)
    # The same object from a second file is a failure of that file, not a second row.
    assert done.returncode != 0
    assert ('tessivar-cli: sub/a.csv: error 1: the object "a" is already that of "a.csv": it is '
            "not searched twice") in done.stderr
    rows = (tmp_path / "out.csv").read_text().splitlines()
    assert rows[0] == "object,band,period,power,false_alarm,uncertainty,observations"
    assert len(rows) == 3
    table = {r.split(",")[0]: r.split(",") for r in rows[1:]}
    # An absolute path names its object by the file's stem; observations are the rows read.
    assert sorted(table) == ["a", "c"]
    assert table["a"][6] == "50" and table["c"][6] == "70"
    for row in table.values():
        assert float(row[2]) == pytest.approx(0.83, rel=1e-3)


# The documented edges of the options: the last value taken and the first refused.
@pytest.mark.parametrize("args, refusal", [
    (["period", "--nterms", "10"], None),
    (["period", "--nterms", "11"], "--nterms takes a whole number from 1 to 10, not '11'"),
    (["period", "--shape-penalty", "0"], None),
    (["period", "--shape-penalty", "-0.01"], "--shape-penalty takes a number of 0 or more"),
    (["period", "--band-penalty", "0"], None),
    (["--period", "0.83", "--bin-width", "0.5"], None),
    (["--period", "0.83", "--bin-width", "0.5000001"],
     "--bin-width takes a phase width above 0, at most 0.5, not '0.5000001'"),
    (["--period", "0.83", "--bins", "2"], None),
    (["--period", "0.83", "--bins", "1"], "--bins takes a whole number from 2 to 10000, not '1'"),
])
def test_option_edges(tmp_path, args, refusal):
    t, s = sinusoid(90, 0.83, 3)
    data = tmp_path / "v.csv"
    data.write_text("t,mag\n" + "".join(f"{a:.6f},{12 + 0.3 * b:.5f}\n" for a, b in zip(t, s)))
    done = run_cli(*args, "--min-period", "0.3", "--max-period", "2", data) if args[0] == "period" \
        else run_cli(*args, "--format", "csv", data)
    if refusal is None:
        assert done.returncode == 0, done.stderr
        assert done.stdout
        if "--bins" in args or "--bin-width" in args:
            # Half a cycle wide: bins at 0, 0.5 and 1, the middle one taking the half cycle
            # about phase 0.5.
            rows = [r.split(",") for r in done.stdout.splitlines()[1:]]
            assert [r[0] for r in rows] == ["0.000000", "0.500000", "1.000000"]
            phase = ((t - t[0]) / 0.83) % 1
            assert int(rows[1][2]) == np.count_nonzero(np.abs(phase - 0.5) <= 0.25)
    else:
        assert done.returncode == 2 and refusal in done.stderr
