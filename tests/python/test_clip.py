# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Sigma clipping and the offsets of observers on loading: the rows the command
# line leaves out and the zero point it fits.
import json

import numpy as np
import pytest

import tessivar

PERIOD = 0.5371


@pytest.fixture
def export(tmp_path):
    """Two observers, the second 0.1 mag fainter, and two outliers."""
    rng = np.random.default_rng(5)
    rows = []
    for observer, n, shift in (("AB", 160, 0.0), ("CD", 90, 0.1)):
        t = 2459000 + rng.uniform(0, 60, n)
        x = 2 * np.pi * (t - 2459000) / PERIOD
        m = 12 + 0.35 * np.sin(x) + 0.12 * np.sin(2 * x + 0.7) + shift + rng.normal(0, 0.02, n)
        rows += [(a, b, observer) for a, b in zip(t, m)]
    rows.sort()
    rows[10] = (rows[10][0], rows[10][1] + 0.9, rows[10][2])
    rows[200] = (rows[200][0], rows[200][1] - 0.7, rows[200][2])
    path = tmp_path / "export.csv"
    path.write_text("JD,Magnitude,Uncertainty,Observer Code\n" + "".join(
        f"{t:.5f},{m:.4f},0.02,{o}\n" for t, m, o in rows))
    return path


def test_load_clips_and_offsets_as_the_command_line(export, cli):
    s = tessivar.load(export, clip=4, offsets_by="Observer Code", period=PERIOD)
    assert s.clipped_lines == (12, 202)
    assert len(s) == 248
    (cd,) = [o for o in s.offsets if not o["reference"]]
    assert cd["group"] == "CD" and abs(cd["offset"] - 0.1) < 3 * cd["error"]
    fit = json.loads(cli("fit", "--period", str(PERIOD), "--clip", "4", "--offsets-by",
                         "Observer Code", "--format", "json", str(export)))
    assert fit["clipping"]["lines"] == [12, 202]
    assert [g["offset"] for g in fit["offsets"]["groups"] if g["group"] == "CD"] == [cd["offset"]]
    # The fit of what load gives is the command line's.
    assert tessivar.fit(s, period=PERIOD).rms == pytest.approx(fit["rms"], rel=1e-12)


def test_fit_of_arrays_clips_and_offsets_as_load(export):
    raw = tessivar.load(export)
    groups = np.loadtxt(export, delimiter=",", skiprows=1, usecols=3, dtype=str)
    f = tessivar.fit(raw, period=PERIOD, clip=4, offsets_by=groups)
    assert f.clipped == [10, 200]  # indices of the rows
    loaded = tessivar.load(export, clip=4, offsets_by="Observer Code", period=PERIOD)
    (cd,) = [o for o in loaded.offsets if o["group"] == "CD"]
    assert f.offsets["CD"] == pytest.approx((cd["offset"], cd["error"]), rel=1e-9)
    assert np.isnan(f.offsets["AB"][1])
    assert f.rms == pytest.approx(tessivar.fit(loaded, period=PERIOD).rms, rel=1e-9)
    with pytest.raises(tessivar.Error, match="one group a row"):
        tessivar.fit(raw, period=PERIOD, offsets_by=groups[:5])


@pytest.mark.parametrize("options, message", [
    ({"clip": 0}, "clip must be a number of sigmas above 0"),
    ({"offsets_by": "Observer Code"}, "which is not given"),
    ({"offsets_by": "observer", "period": PERIOD}, 'no column named "observer"'),
])
def test_bad_choices_are_errors(export, options, message):
    with pytest.raises(tessivar.Error, match=message):
        tessivar.load(export, **options)
