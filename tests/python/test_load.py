# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import math
import random
import warnings

import numpy as np
import pandas as pd
import pytest
from astropy.table import Table

import tessivar


def csv_rows(text):
    """The numbers of a CSV's rows; a period search's last column (why a row
    ranks where it does) is a word."""
    rows = [line.split(",") for line in text.decode().splitlines()[1:]]
    header = text.decode().splitlines()[0].split(",")
    if header[-1] == "ranked_by":
        rows = [r[:-1] for r in rows]
    return np.array([[x if x else "nan" for x in r] for r in rows], dtype=float)


@pytest.fixture
def two_bands(tmp_path):
    """A pulsator in V and B, a few V rows without an error, one fainter-than row."""
    rng = random.Random(22)
    rows = ["JD,Magnitude,Uncertainty,Band,Observer"]
    for i in range(240):
        t = 2459000 + 60 * rng.random()
        band = "VB"[i % 2]
        mag = 11 + (0.3 if band == "B" else 0) + 0.4 * math.sin(2 * math.pi * t / 0.6137)
        err = "" if band == "V" and i % 17 == 0 else f"{rng.uniform(0.01, 0.03):.3f}"
        rows.append(f"{t:.5f},{mag + rng.gauss(0, 0.02):.3f},{err},{band},ABC")
    rows.append("2459001.5,<13.9,,V,ABC")
    path = tmp_path / "star.csv"
    path.write_text("\n".join(rows) + "\n")
    return path


def test_load_keeps_every_column_and_its_origin(two_bands):
    with pytest.warns(tessivar.SkippedRowsWarning):
        series = tessivar.load(two_bands)
    assert len(series) == 240 and series.bands() == ["V", "B"]
    assert (series.time_column, series.mag_column, series.mag_err_column, series.band_column) == (
        "JD", "Magnitude", "Uncertainty", "Band")
    assert series.time_system == "JD (UTC)" and series.skipped_rows == 1
    assert np.isnan(series.mag_err).sum() == 8 and series.band.dtype.kind == "U"
    # read_time_series still gives (time, mag), of one band.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tessivar.SkippedRowsWarning)
        time, mag = tessivar.read_time_series(two_bands, band="V")
    assert np.array_equal(time, series.select("V").time)
    assert np.array_equal(mag, series.select("V").mag)


def test_the_weighted_multi_band_search_equals_the_command_lines(two_bands, cli):
    """Rows without an error take their band's median: the same doubles either way."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tessivar.SkippedRowsWarning)
        series = tessivar.load(two_bands)
        frame = pd.read_csv(two_bands)
    expected = csv_rows(cli("period", "--all-bands", "--top", "3", two_bands))
    for data in (series, frame, Table.from_pandas(frame)):
        result = tessivar.period(data, top=3)
        assert result.weighted and result.bands == ["V", "B"]
        np.testing.assert_array_equal(result.period, expected[:, 0])
        np.testing.assert_array_equal(result.power, expected[:, 2])
    assert abs(expected[0, 0] - 0.6137) < 1e-3


def test_fold_and_bin_of_a_table_choose_one_band(two_bands, cli):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tessivar.SkippedRowsWarning)
        series = tessivar.load(two_bands)
    with pytest.raises(tessivar.Error, match=r'"V" \(120 rows\), "B" \(120 rows\)'):
        tessivar.fold(series, 0.6137)
    result = tessivar.bin(series, period=0.6137, band="B")
    assert result.listing().encode() == cli("--period", "0.6137", "--band", "B", two_bands)


def test_fluxes_become_magnitudes_as_the_command_line_makes_them(examples, cli):
    path = examples / "tess-eclipse.csv"
    frame = pd.read_csv(path)
    with pytest.raises(tessivar.Error, match="holds a flux"):
        tessivar.fold(frame, 2.86419)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tessivar.SkippedRowsWarning)
        series = tessivar.load(path, flux="PDCSAP_FLUX", zero_point=20.44)
        table = tessivar.from_table(frame, flux="PDCSAP_FLUX", zero_point=20.44)
    assert series.from_flux and series.mag_err_column == "PDCSAP_FLUX_ERR"
    assert series.time_system == "BTJD = BJD_TDB - 2457000"
    np.testing.assert_array_equal(series.mag, table.mag)
    np.testing.assert_array_equal(series.mag_err, table.mag_err)
    folded = np.array(
        [line.split() for line in cli("fold", "--period", "2.86419", "--flux", "PDCSAP_FLUX",
                                      "--zero-point", "20.44", path).decode().splitlines()],
        dtype=float)
    np.testing.assert_array_equal(folded[:, 0], tessivar.fold(series, 2.86419))
    np.testing.assert_array_equal(folded[:, 1], series.mag)
    # Eclipses are fainter: the deepest bin is the largest magnitude, well above the median.
    assert series.mag.max() - np.median(series.mag) > 0.3


def _star(n=300):
    rng = np.random.default_rng(1)
    t = np.sort(rng.uniform(0, 30, n))
    return t, 12 + 0.3 * np.sin(2 * np.pi * t / 0.4321) + rng.normal(0, 0.01, n)


@pytest.mark.parametrize("units, scale", [
    (dict(time="h"), dict(time=24)),
    (dict(time="s", mag="mmag", err="mmag"), dict(time=86400, mag=1000, err=1000)),
    (dict(time="d", mag="mag"), {}),
    (dict(time="BJD - 2457000, days"), {}),  # a FITS export's unit astropy cannot parse
])
def test_astropy_units_are_converted(units, scale):
    import astropy.units as u
    t, m = _star()
    e = np.full(t.size, 0.01)
    table = Table({"time": t * scale.get("time", 1), "mag": m * scale.get("mag", 1),
                   "err": e * scale.get("err", 1)})
    for name, unit in units.items():
        table[name].unit = u.Unit(unit, parse_strict="silent")
    series = tessivar.from_table(table)
    np.testing.assert_allclose(series.time, t, rtol=1e-15)
    np.testing.assert_allclose(series.mag, m, rtol=1e-15)
    np.testing.assert_allclose(series.mag_err, e, rtol=1e-15)
    assert abs(tessivar.period(table).period[0] - 0.4321) < 1e-3


def test_a_flux_error_is_taken_in_its_fluxs_unit():
    t, m = _star()
    flux = 10 ** (-0.4 * (m - 20))
    table = Table({"time": t, "flux": flux, "flux_err": flux * 0.01 * 60},
                  units={"flux": "electron/s", "flux_err": "electron/min"})
    series = tessivar.from_table(table, flux="flux", zero_point=20)
    np.testing.assert_allclose(series.mag, m, rtol=1e-12)
    np.testing.assert_allclose(series.mag_err, 2.5 / np.log(10) * 0.01, rtol=1e-12)


@pytest.mark.parametrize("units, options, message", [
    (dict(time="deg"), {}, r'the time column "time" is in deg, not a unit of time'),
    (dict(mag="Jy"), {}, r'the magnitude column "mag" is in Jy, a flux, not a magnitude'),
    (dict(mag="deg"), {}, r'the magnitude column "mag" is in deg, neither a magnitude nor a flux'),
    (dict(err="electron/s"), {}, r'the magnitude error column "err" is in electron / s, a flux'),
    (dict(mag="mag"), dict(flux="mag"), r'the flux column "mag" is in mag, not a unit of flux'),
    (dict(mag="Jy", err="deg"), dict(flux="mag", flux_err="err"),
     r'the flux error column "err" is in deg, which is not a unit of the flux column "mag"'),
])
def test_units_that_are_neither_are_refused(units, options, message):
    t, m = _star()
    table = Table({"time": t, "mag": m, "err": np.full(t.size, 0.01)}, units=units)
    with pytest.raises(tessivar.Error, match=message):
        tessivar.from_table(table, **options)
def test_quality_flags_and_a_guessed_magnitude_alike_in_files_and_tables(tmp_path):
    text = ("TIME,TIMECORR,CADENCENO,PDCSAP_FLUX,PDCSAP_FLUX_ERR,SAP_QUALITY\n"
            "1.0,0.001,1,100,1,0\n1.1,0.001,2,90,1,128\n1.2,0.001,3,nan,nan,1024\n"
            "1.3,0.001,4,80,1,0\n")
    path = tmp_path / "tess.csv"
    path.write_text(text)
    frame = pd.read_csv(path)
    tables = [("file", lambda **kw: tessivar.load(path, **kw)),
              ("DataFrame", lambda **kw: tessivar.from_table(frame, **kw)),
              ("Table", lambda **kw: tessivar.from_table(Table.from_pandas(frame), **kw))]
    for what, read in tables:
        # Among many columns, the second is no magnitude by default.
        with pytest.raises(tessivar.Error, match=r'6 columns \("TIME", "TIMECORR".*mag=.*flux='):
            read()
        with pytest.warns(tessivar.SkippedRowsWarning) as caught:
            series = read(flux="PDCSAP_FLUX")
        assert series.time.tolist() == [1.0, 1.3], what
        assert any('1 row whose quality flag in the column "SAP_QUALITY" is not 0' in str(w.message)
                   for w in caught), what
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", tessivar.SkippedRowsWarning)
            assert read(flux="PDCSAP_FLUX", keep_flagged=True).time.tolist() == [1.0, 1.1, 1.3]
    with pytest.warns(tessivar.SkippedRowsWarning, match="quality flag"):
        time, _ = tessivar.read_time_series(path, mag="PDCSAP_FLUX")
    assert time.tolist() == [1.0, 1.3]
