# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""What the module's results say, against references worked out here."""
import math

import numpy as np
import pytest

import tessivar
from tessivar import _native

NOISE = 0.02


def pulsator(seed=1, n=300, second=0.05):
    rng = np.random.default_rng(seed)
    t = np.sort(rng.uniform(2458000, 2458030, n))
    m = (12 + 0.3 * np.sin(2 * np.pi * t / 0.731) + second * np.sin(2 * np.pi * 3.17 * t)
         + rng.normal(0, NOISE, n))
    return t, m


def test_prewhiten_says_what_stopped_it():
    t, m = pulsator()
    found = tessivar.prewhiten(t, m, snr=4)
    assert len(found.frequency) >= 2
    frequency, snr = found.stopped_at
    # The peak that ended it: below the limit, inside the searched band, not one kept.
    assert 0 < snr < 4
    assert 1 / (t[-1] - t[0]) < frequency <= 1 / 0.05
    assert np.min(np.abs(found.frequency - frequency)) > 1e-3
    # Ended by the count, nothing was rejected.
    assert tessivar.prewhiten(t, m, max_frequencies=1).stopped_at is None


def test_phase_errors_are_amplitude_errors_over_amplitude():
    # sigma(phi) = sqrt(2 / N) sigma / A, with sigma the noise put in.
    t, m = pulsator(second=0)
    expected = math.sqrt(2 / len(t)) * NOISE
    fit = tessivar.fit(t, m, period=0.731, nterms=1)
    assert fit.phase_err[0] == pytest.approx(expected / 0.3, rel=0.1)
    t, m = pulsator()
    found = tessivar.prewhiten(t, m, max_frequencies=2)
    assert found.amplitude == pytest.approx([0.3, 0.05], rel=0.1)
    assert found.phase_err == pytest.approx(expected / np.array([0.3, 0.05]), rel=0.15)


@pytest.mark.parametrize("oversample", [0, -1, math.nan, math.inf])
def test_oversample_must_be_above_zero(oversample):
    t, m = pulsator()
    module = "oversample must be a number above 0"
    calls = [(lambda: tessivar.period(t, m, oversample=oversample), module),
             (lambda: tessivar.prewhiten(t, m, oversample=oversample), module),
             (lambda: _native.period_table_rows("star", t, m, oversample=oversample),
              "error 6: the oversampling must be a positive number")]
    for call, message in calls:
        with pytest.raises(tessivar.Error, match=message):
            call()


@pytest.mark.parametrize("method", ["ls", "pdm", "string"])
def test_batch_period_rows_run_the_method_named(method):
    # The table's row carries the same best period as the search run on its own.
    t, m = pulsator()
    row = _native.period_table_rows("star", t, m, method=method).rstrip("\n").split(",")
    best = tessivar.period(t, m, method=method, top=1)
    assert row[0] == "star" and row[-1] == str(len(t))
    assert float(row[2]) == pytest.approx(best.period[0], rel=1e-9)
    # Only Lomb-Scargle has a false-alarm chance and an error.
    assert (row[4] != "" and row[5] != "") == (method == "ls")


def test_from_table_by_column_number_and_any_case():
    table = pytest.importorskip("astropy.table")
    t, m = pulsator(n=40)
    err = np.full(len(t), 0.01)
    # The magnitude first: no column name the rules know.
    data = table.Table([m, err, t], names=["Brightness", "Sigma", "Epoch"])
    by_number = tessivar.from_table(data, time=3, mag=1, mag_err=2)
    by_name = tessivar.from_table(data, time=" epoch", mag="BRIGHTNESS", mag_err="sigma")
    for series in (by_number, by_name):
        np.testing.assert_array_equal(series.time, t)
        np.testing.assert_array_equal(series.mag, m)
        np.testing.assert_array_equal(series.mag_err, err)
    with pytest.raises(tessivar.Error, match="the time column is 4, but the table has 3 columns"):
        tessivar.from_table(data, time=4, mag=1)


def test_peaks_are_distinct_maxima():
    # A saw-tooth over four months: its year aliases lie within its peak, 1 / baseline
    # wide, yet beyond where a candidate climbs; each peak reported is another maximum.
    rng = np.random.default_rng(4)
    t = np.sort(rng.uniform(2458000, 2458120, 250))
    m = 12 + 0.4 * ((t / 0.4173) % 1) + rng.normal(0, NOISE, len(t))
    found = tessivar.period(t, m, min_period=0.1, max_period=3, top=5)
    assert found.period[0] == pytest.approx(0.4173, rel=1e-3)
    frequency = np.sort(found.frequency)
    assert len(frequency) == 5
    assert np.min(np.diff(frequency)) >= 0.5 / (t[-1] - t[0])
