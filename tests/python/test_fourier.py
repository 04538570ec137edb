# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import json

import numpy as np
import pytest

import tessivar


def example(examples, name):
    """time, mag, error of an example file, read by numpy (float() rounds as the reader does)."""
    return np.loadtxt(examples / name, delimiter=",", skiprows=1, unpack=True)


def design(t, period, epoch, nterms):
    x = 2 * np.pi * np.outer((t - epoch) / period, np.arange(1, nterms + 1))
    columns = [np.ones_like(t)]
    for k in range(nterms):
        columns += [np.cos(x[:, k]), np.sin(x[:, k])]
    return np.column_stack(columns)


@pytest.mark.parametrize("weighted", [False, True])
def test_fit_agrees_with_a_direct_least_squares_solution(examples, weighted):
    t, m, e = example(examples, "period-change.csv")
    period, epoch = 0.56721, 2457000.413
    f = tessivar.fit(t, m, e if weighted else None, period=period, epoch=epoch, nterms=6)
    w = np.sqrt(1 / e**2) if weighted else np.ones_like(t)
    X = design(t, period, epoch, 6)
    expected, *_ = np.linalg.lstsq(X * w[:, None], m * w, rcond=None)
    np.testing.assert_allclose(f.coefficients, expected, rtol=1e-10, atol=0)
    np.testing.assert_allclose(f.amplitude, np.hypot(expected[1::2], expected[2::2]), rtol=1e-10)
    np.testing.assert_allclose(f.residuals, m - X @ expected, rtol=0, atol=1e-10)


def value_of(field):
    return np.nan if field is None else field["value"] if isinstance(field, dict) else field


def test_fit_gives_the_command_lines_numbers(examples, cli):
    t, m, e = example(examples, "period-change.csv")
    for args, kwargs in [([], {}), (["--nterms", "3", "--refine"], {"nterms": 3, "refine": True})]:
        doc = json.loads(cli("fit", "--period", "0.5672", "--epoch", "2457000.4", "--format",
                             "json", *args, examples / "period-change.csv"))
        f = tessivar.fit(t, m, e, period=0.5672, epoch=2457000.4, **kwargs)
        assert f.nterms == doc["nterms"]
        assert f.period == doc["period"]["value"]
        assert list(f.coefficients) == doc["coefficients"]
        for name in ["R21", "R31", "phi21", "phi31"]:
            assert getattr(f, name) == doc[name]["value"]
            assert getattr(f, name + "_err") == doc[name]["error"]
        assert f.epoch_max == doc["epoch_max"]["value"]
        assert f.peak_to_peak == doc["peak_to_peak"]


def test_prewhiten_gives_the_command_lines_numbers(examples, cli):
    t, m, e = example(examples, "multiperiodic.csv")
    doc = json.loads(cli("prewhiten", "--min-period", "0.03", "--format", "json",
                         examples / "multiperiodic.csv"))
    r = tessivar.prewhiten(t, m, e, min_period=0.03)
    assert list(r.frequency) == [x["frequency"]["value"] for x in doc["frequencies"]]
    assert list(r.amplitude) == [x["amplitude"]["value"] for x in doc["frequencies"]]
    assert list(r.snr) == [x["snr"] for x in doc["frequencies"]]
    assert r.combination == [x["combination"] for x in doc["frequencies"]]
    # The two injected combinations are named as such.
    assert "2f1" in r.combination


@pytest.mark.parametrize("name,period", [("period-change.csv", 0.56721),
                                         ("multiperiodic.csv", 0.0890115)])
def test_the_criterion_chooses_as_a_solve_of_each_k(examples, name, period):
    """K by the information criterion, each K solved on its own by numpy: the same K
    and the same coefficients."""
    t, m, e = example(examples, name)
    f = tessivar.fit(t, m, e, period=period)
    w = 1 / e
    n = len(t)
    bic = []
    for k in range(1, min(10, (n - 2) // 4) + 1):
        x = design(t, period, t.min(), k)
        c, chi2, _, _ = np.linalg.lstsq(x * w[:, None], m * w, rcond=None)
        bic.append(n * np.log(chi2[0] / n) + (2 * k + 1) * np.log(n))
        if k == f.nterms:
            chosen = c
    assert f.nterms == int(np.argmin(bic)) + 1
    np.testing.assert_allclose(f.coefficients, chosen, rtol=1e-8, atol=1e-12)


def test_oc_gives_the_command_lines_numbers(examples, cli):
    t, m, e = example(examples, "period-change.csv")
    doc = json.loads(cli("oc", "--period", "0.56721", "--epoch", "2457000.2774", "--method",
                         "season", "--format", "json", examples / "period-change.csv"))
    r = tessivar.oc(t, m, e, period=0.56721, epoch=2457000.2774, method="season")
    assert r.method == doc["method"] == "season"
    assert list(r.cycle) == [p["cycle"] for p in doc["points"]]
    assert list(r.oc) == [p["oc"] for p in doc["points"]]
    assert r.quadratic.dpdt == doc["quadratic"]["dpdt"]["value"]
    assert r.linear.period == doc["linear"]["period"]["value"]


def test_oc_per_cycle_flags_as_the_command_line(examples, cli):
    """The example's cycles lie on its parabola: none flagged, the change found."""
    t, m, e = example(examples, "period-change.csv")
    doc = json.loads(cli("oc", "--period", "0.56721", "--epoch", "2457000.2774", "--format",
                         "json", examples / "period-change.csv"))
    r = tessivar.oc(t, m, e, period=0.56721, epoch=2457000.2774)
    assert r.method == doc["method"] == "cycle"
    assert r.outlier.dtype == bool
    assert list(r.outlier) == [p["outlier"] for p in doc["points"]] == [False] * len(r.cycle)
    assert abs(r.quadratic.dpdt - 3e-9) < 3 * r.quadratic.dpdt_err


def test_a_table_is_fitted_as_its_arrays(examples):
    """A Series (or DataFrame) of one band gives what its arrays give; of
    several bands, one must be chosen."""
    t, m, e = example(examples, "period-change.csv")
    series = tessivar.load(examples / "period-change.csv")
    calls = [
        (tessivar.fit, dict(period=0.5672, epoch=2457000.4), "coefficients"),
        (tessivar.oc, dict(period=0.56721, epoch=2457000.2774, method="season"), "oc"),
        (tessivar.prewhiten, dict(min_period=0.2, max_frequencies=2), "frequency"),
    ]
    for call, kwargs, field in calls:
        np.testing.assert_array_equal(getattr(call(series, **kwargs), field),
                                      getattr(call(t, m, e, **kwargs), field))
    with pytest.warns(tessivar.SkippedRowsWarning):  # its fainter-than rows
        two = tessivar.load(examples / "survey.csv")
    with pytest.raises(tessivar.Error, match="choose one band"):
        tessivar.fit(two, period=0.5672)
    v = two.select("V")
    assert list(tessivar.fit(two, band="V", period=0.5672).coefficients) == list(
        tessivar.fit(v.time, v.mag, v.mag_err, period=0.5672).coefficients)
    with pytest.raises(TypeError, match="not both"):
        tessivar.fit(series, m, period=0.5672)


@pytest.mark.parametrize("call, message", [
    (lambda t, m: tessivar.fit(t, m, period=0.5, nterms=0), "nterms must be at least 1, not 0"),
    (lambda t, m: tessivar.fit(t[:3], m[:3], period=0.5),
     "error 6: 3 observations cannot fit 1 harmonic: it takes at least 4"),
    (lambda t, m: tessivar.oc(t, m, period=0.5, epoch=0, method="fast"),
     'method must be "auto", "cycle", "season" or "kwee", not "fast"'),
    (lambda t, m: tessivar.prewhiten(t, m, snr=0), "snr must be a number above 0, not 0.0"),
    (lambda t, m: tessivar.fit(t, m, period=0.5, nterms=2**63 - 1),
     "error 6: 50 observations cannot fit 9223372036854775807 harmonics: it takes at least 2K + 2"),
    (lambda t, m: tessivar.fit(t, m + np.r_[1e308, np.zeros(49)], period=0.5),
     "error 6: the least-squares sums overflow: magnitudes or errors this large or small "
     "cannot be fitted"),
    (lambda t, m: tessivar.oc(t, m, period=0.5, epoch=0, min_coverage=2),
     "error 6: the phase coverage a cycle needs must be above 0 and at most 1"),
])
def test_bad_arguments_raise_the_packages_error(call, message):
    t = np.linspace(0, 10, 50)
    m = np.sin(t)
    with pytest.raises(tessivar.Error) as raised:
        call(t, m)
    assert str(raised.value) == message
