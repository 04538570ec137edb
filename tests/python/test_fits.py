# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import gzip
import subprocess
import os

import numpy as np
import pytest

import tessivar

fits = pytest.importorskip("astropy.io.fits")

ROWS = 400
NAN_TIME_ROW, NAN_FLUX_ROW = 5, 7                  # 0-based
FLAGGED = {10: 32, 11: 1024, 12: 2, 13: 1 << 13}   # desaturation, cosmic ray, safe mode, other


def light_curve(path, *, refi=2457000, reff=0.0, extname="LIGHTCURVE", telescope="TESS",
                start=1325.0, level=1000, star="TIC 1234", ticid=1234):
    """A light curve in the mission layout; returns its time and flux columns."""
    rng = np.random.default_rng(3)
    time = start + np.arange(ROWS) * (2 / 1440)
    flux = (level * (1 + 0.001 * rng.standard_normal(ROWS))).astype(np.float32)
    time[NAN_TIME_ROW] = np.nan
    flux[NAN_FLUX_ROW] = np.nan
    quality = np.zeros(ROWS, dtype=np.int32)
    for row, bit in FLAGGED.items():
        quality[row] = bit
    columns = [
        fits.Column("TIME", "D", array=time),
        fits.Column("TIMECORR", "E", array=np.zeros(ROWS)),
        fits.Column("CADENCENO", "J", array=np.arange(ROWS)),
        fits.Column("SAP_FLUX", "E", array=flux * 2),
        fits.Column("SAP_FLUX_ERR", "E", array=np.full(ROWS, 2.0)),
        fits.Column("PDCSAP_FLUX", "E", array=flux),
        fits.Column("PDCSAP_FLUX_ERR", "E", array=np.full(ROWS, 1.0)),
        fits.Column("QUALITY", "J", array=quality),
    ]
    table = fits.BinTableHDU.from_columns(columns)
    table.name = extname
    table.header.update(BJDREFI=refi, BJDREFF=reff, TIMESYS="TDB", TIMEUNIT="d",
                        TELESCOP=telescope, TICID=ticid)
    if star is not None:
        table.header["OBJECT"] = star
    primary = fits.PrimaryHDU()
    primary.header["TELESCOP"] = telescope
    fits.HDUList([primary, table]).writeto(path)
    return time, flux


def kept(time, flux, quality_mask):
    keep = np.isfinite(time) & np.isfinite(flux)
    for row, bit in FLAGGED.items():
        if bit & quality_mask:
            keep[row] = False
    return keep


@pytest.mark.parametrize("quality, mask", [(None, 703), ("none", 0), ("hard", 703 | 64 | 1024 | 2048 | 4096),
                                           ("any", 0xFFFFFFFF), ("8192", 8192)])
def test_mission_light_curve_takes_pdcsap_flux_in_btjd_and_skips_nan_and_flagged_rows(
        tmp_path, quality, mask):
    time, flux = light_curve(tmp_path / "lc.fits")
    with pytest.warns(tessivar.SkippedRowsWarning):
        series = tessivar.load(tmp_path / "lc.fits", quality=quality)
    keep = kept(time, flux, mask)
    assert np.array_equal(series.time, time[keep])
    assert np.allclose(series.mag, -2.5 * np.log10(flux[keep].astype(float)), rtol=0, atol=1e-12)
    assert np.allclose(series.mag_err, 1.0857 / flux[keep].astype(float), rtol=1e-3)
    assert series.time_system == "BTJD = BJD_TDB - 2457000"
    assert series.skipped_rows == ROWS - keep.sum()
    assert series.first_skipped_line == NAN_TIME_ROW + 1  # a table row, counted from 1


def test_other_flux_column_other_reference_and_compressed_file(tmp_path):
    time, flux = light_curve(tmp_path / "lc.fits", refi=2450000, reff=0.5)
    with open(tmp_path / "lc.fits", "rb") as plain, gzip.open(tmp_path / "lc.fits.gz", "wb") as packed:
        packed.write(plain.read())
    for name in ("lc.fits", "lc.fits.gz"):
        with pytest.warns(tessivar.SkippedRowsWarning):
            series = tessivar.load(tmp_path / name, flux="SAP_FLUX")
        keep = kept(time, flux, 703)
        assert np.array_equal(series.time, time[keep] + 2450000.5)
        assert series.time_system.startswith("BJD")
        assert np.allclose(series.mag, -2.5 * np.log10(2 * flux[keep].astype(float)), atol=1e-12)


def test_any_binary_table_goes_by_the_column_options(tmp_path):
    columns = [fits.Column("hjd", "D", array=[2459000.1, 2459000.2, 2459000.3]),
               fits.Column("vmag", "E", array=[12.5, np.nan, 12.75]),
               fits.Column("filter", "A2", array=["V", "V", "V"])]
    fits.BinTableHDU.from_columns(columns).writeto(tmp_path / "t.fits")
    with pytest.warns(tessivar.SkippedRowsWarning):
        series = tessivar.load(tmp_path / "t.fits")
    assert series.time.tolist() == [2459000.1, 2459000.3]
    assert series.mag.tolist() == [12.5, 12.75]
    assert series.band.tolist() == ["V", "V"]


def damaged(tmp_path):
    """Files broken as downloads and disks break them, each with what is said of it."""
    light_curve(tmp_path / "good.fits")
    whole = (tmp_path / "good.fits").read_bytes()
    cases = {
        "cut.fits": (whole[:len(whole) - 6000], "it is cut short"),
        "header.fits": (whole[:5000], "it is cut short"),
        "noise.fits": (b"SIMPLE  = " + bytes(range(256)) * 20, ""),
        "cut.fits.gz": (gzip.compress(whole)[:3000], "the compressed data end too soon"),
    }
    # Headers that CFITSIO would copy past its buffers: a bare value filling
    # its card, a byte that is not text, a string not closed.
    def card(key, value):
        at = whole.index(key.ljust(8).encode() + b"= ")
        return whole[:at] + (key.ljust(8) + "= " + value).ljust(80).encode()[:80] + whole[at + 80:]
    cases["bare.fits"] = (card("TTYPE2", "P" * 70), "header 2, card 11 holds a value of 70 characters")
    cases["byte.fits"] = (card("TTYPE2", "'PDCSAP\xf1'").replace(b"\xc3\xb1", b"\xf1"),
                          "header 2, card 11 holds a byte that is not text")
    cases["open.fits"] = (card("TTYPE2", "'PDCSAP_FLUX"), "header 2, card 11 holds a string that is not closed")
    at = whole.index(b"TTYPE2  = ")
    cases["moved.fits"] = (whole[:at] + b" " + whole[at:-1],
                           "header 2, card 11 does not start with a keyword")
    image = tmp_path / "image.fits"
    fits.PrimaryHDU(np.zeros((4, 4))).writeto(image)
    cases["image.fits"] = (image.read_bytes(), "it holds no table")
    return cases


def test_a_damaged_file_is_an_error_naming_the_file_and_the_fault(tmp_path):
    for name, (content, fault) in damaged(tmp_path).items():
        path = tmp_path / name
        path.write_bytes(content)
        with pytest.raises(tessivar.Error) as raised:
            tessivar.load(path)
        assert f'FITS file "{path}": {fault}' in str(raised.value), name


def test_command_line_says_what_it_took_from_the_header(tmp_path):
    program = os.environ.get("TESSIVAR_CLI")
    if not program:
        pytest.skip("TESSIVAR_CLI names no command line")
    light_curve(tmp_path / "lc.fits")
    done = subprocess.run([program, "fold", "--period", "0.3", str(tmp_path / "lc.fits")],
                          capture_output=True, text=True, check=True)
    assert len(done.stdout.splitlines()) == ROWS - 4
    assert ('FITS table "LIGHTCURVE" of TIC 1234 (TESS), times "TIME" as BTJD = BJD_TDB - 2457000, '
            'flux "PDCSAP_FLUX"') in done.stderr
    assert ("skipped 1 row with a NaN time, 1 row with a NaN value, 2 rows flagged in QUALITY "
            "(bit mask 703") in done.stderr


def test_sectors_stitched_each_on_its_median_flux(tmp_path):
    program = os.environ.get("TESSIVAR_CLI")
    if not program:
        pytest.skip("TESSIVAR_CLI names no command line")
    sectors = [(tmp_path / "s1.fits", 1325.0, 1000), (tmp_path / "s2.fits", 1355.0, 40000)]
    expected = []
    for path, start, level in sectors:
        time, flux = light_curve(path, start=start, level=level)
        kept_flux = flux[kept(time, flux, 703)].astype(float)
        expected.append(-2.5 * np.log10(kept_flux / np.median(kept_flux)))
    done = subprocess.run([program, "fold", "--stitch", "--period", "0.3"] +
                          [str(path) for path, _, _ in sectors],
                          capture_output=True, text=True, check=True)
    mag = np.array([float(line.split()[1]) for line in done.stdout.splitlines()])
    assert np.allclose(mag, np.concatenate(expected), rtol=0, atol=1e-9)
    assert (f'stitched 2 files into one series, each file\'s flux divided by its median: '
            f'"{sectors[0][0]}" {ROWS - 4} rows, median flux 1000') in done.stderr
    assert done.stderr.count('FITS table "LIGHTCURVE" of TIC 1234') == 2
    for args, refusal in [([], "--stitch joins two FILEs or more"),
                          (["--clip", "3", str(sectors[1][0])], "--clip names rows by their file's lines")]:
        refused = subprocess.run([program, "fold", "--stitch", "--period", "0.3", str(sectors[0][0])] + args,
                                 capture_output=True, text=True)
        assert refused.returncode == 2 and refusal in refused.stderr


def test_the_batch_stitches_the_files_of_each_star_into_one_row(tmp_path):
    program = os.environ.get("TESSIVAR_CLI")
    if not program:
        pytest.skip("TESSIVAR_CLI names no command line")
    # (file, OBJECT or None, TICID, start): the second star's first file
    # names it by its TICID alone.
    files = [("a1.fits", "TIC 1234", 1234, 1325.0), ("b1.fits", None, 99, 1325.0),
             ("a2.fits", "TIC 1234", 1234, 1355.0), ("b2.fits", "TIC 99", 99, 1355.0)]
    for name, star, ticid, start in files:
        light_curve(tmp_path / name, start=start, star=star, ticid=ticid)
    table = tmp_path / "periods.csv"
    done = subprocess.run([program, "batch-period", "--stitch", "--max-period", "2", "-o", str(table)] +
                          [str(tmp_path / name) for name, *_ in files],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    rows = [line.split(",") for line in table.read_text().splitlines()[1:]]
    assert [(row[0], row[6]) for row in rows] == [("TIC 1234", str(2 * (ROWS - 4))),
                                                  ("TIC 99", str(2 * (ROWS - 4)))]
    for args, refusal in [(["--group-by", "star"], "--stitch joins FILEs"),
                          (["--clip", "3"], "--clip names rows by their file's lines")]:
        refused = subprocess.run([program, "batch-period", "--stitch", "-o", str(table)] + args +
                                 [str(tmp_path / name) for name, *_ in files], capture_output=True, text=True)
        assert refused.returncode == 2 and refusal in refused.stderr


def test_the_example_sector_gives_its_planet_to_a_box_search(examples):
    with pytest.warns(tessivar.SkippedRowsWarning):
        series = tessivar.load(examples / "tess-planet.fits")
    found = tessivar.period(series, method="bls", durations=[0.06, 0.12, 0.24], top=2)
    assert found.period[0] == pytest.approx(3.8521, abs=0.002)
    box = {key: values[0] for key, values in found.box.items()}
    assert box["duration"] == 0.12
    assert box["depth"] == pytest.approx(-2.5 * np.log10(1 - 0.004), rel=0.05)
    assert box["mid_transit"] == pytest.approx(1326.137, abs=0.01)
    assert box["depth_snr"] > 30 and box["odd_even_sigma"] < 3
    assert tessivar.period(series, method="ls").box is None
