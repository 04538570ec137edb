#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A sector of space photometry, side by side with astropy in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/transit_astropy.py [--quick]

Box least squares: tessivar.period(method="bls") against astropy's
BoxLeastSquares(...).power on the same frequency grid and durations (20 from
0.04 to 0.3 d), N = 18 000 two-minute cadences over 25 days with a transit of
S/N about 15 per box, one core each. tessivar evaluates the grid and refines
its five best peaks exactly; astropy evaluates the grid (method="fast", its
binned default). The best periods are compared over light curves of several
seeds.

Reading: a FITS light curve in the mission layout with those cadences,
tessivar.load() (CFITSIO, quality mask, flux to magnitude) plus tessivar.fold
against astropy.io.fits with astropy.table.Table reading the same table into
numpy arrays.

Detrending: tessivar.load(..., detrend=0.5), a biweight filter of 0.5 d, less
the same load without it, against scipy.ndimage.median_filter over the same
window (361 cadences) of the same fluxes.

Runs alternate between the two so that a shared machine's drift hits both
alike; each ratio is of the medians, ours / astropy's.
"""

import os
import sys
import tempfile
import warnings

for variable in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(variable, "1")

import statistics  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
from astropy.io import fits  # noqa: E402
from astropy.table import Table  # noqa: E402
from astropy.timeseries import BoxLeastSquares  # noqa: E402

from scipy.ndimage import median_filter  # noqa: E402

import tessivar  # noqa: E402

DURATIONS = list(np.round(np.geomspace(0.04, 0.3, 20), 4))


def sector(seed, n=18000):
    rng = np.random.default_rng(seed)
    t = 1325.0 + np.arange(n) * (2 / 1440)
    period = rng.uniform(1.5, 6.0)
    epoch = 1325.0 + rng.uniform(0, period)
    duration = rng.uniform(0.06, 0.2)
    noise = 0.001
    in_box = np.abs((t - epoch + period / 2) % period - period / 2) < duration / 2
    depth = 15 * noise / np.sqrt(max(in_box.sum(), 1) / max(1, round(25 / period)))
    flux = 1 + noise * rng.standard_normal(n) - depth * in_box
    return t, flux, np.full(n, noise), period


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def bls_side_by_side(rounds, seeds):
    t, flux, err, _ = sector(1)
    mag = -2.5 * np.log10(flux)
    grid = tessivar.period(t, mag, threads=1, method="bls", durations=DURATIONS, min_period=1,
                           max_period=12.5, periodogram=True).periodogram[0]
    ours, theirs = [], []
    model = BoxLeastSquares(t, flux, err)
    for _ in range(rounds):
        ours.append(timed(lambda: tessivar.period(t, mag, threads=1, method="bls",
                                                  durations=DURATIONS, min_period=1,
                                                  max_period=12.5)))
        theirs.append(timed(lambda: model.power(1 / grid, DURATIONS, objective="likelihood")))
    same = 0
    for seed in seeds:
        t, flux, err, period = sector(seed)
        mag = -2.5 * np.log10(flux)
        r = tessivar.period(t, mag, threads=1, method="bls", durations=DURATIONS, min_period=1,
                            max_period=12.5, top=1)
        a = BoxLeastSquares(t, flux, err).power(1 / grid, DURATIONS, objective="likelihood")
        best = a.period[np.argmax(a.power)]
        # The same peak: within the width a box's power is flat across.
        same += abs(1 / r.period[0] - 1 / best) < 0.05 / 25
    return len(grid), statistics.median(ours), statistics.median(theirs), same


def write_sector(path, t, flux, err):
    quality = np.zeros(len(t), dtype=np.int32)
    quality[::500] = 32
    columns = [fits.Column("TIME", "D", array=t), fits.Column("SAP_FLUX", "E", array=flux),
               fits.Column("SAP_FLUX_ERR", "E", array=err),
               fits.Column("PDCSAP_FLUX", "E", array=flux),
               fits.Column("PDCSAP_FLUX_ERR", "E", array=err),
               fits.Column("QUALITY", "J", array=quality)]
    table = fits.BinTableHDU.from_columns(columns)
    table.name = "LIGHTCURVE"
    table.header.update(BJDREFI=2457000, BJDREFF=0.0, TIMESYS="TDB", TELESCOP="TESS")
    fits.HDUList([fits.PrimaryHDU(), table]).writeto(path, overwrite=True)


def read_side_by_side(rounds, folder):
    t, flux, err, period = sector(2)
    path = os.path.join(folder, "sector.fits")
    write_sector(path, t, flux, err)

    def ours():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            series = tessivar.load(path)
        tessivar.fold(series.time, period)

    def theirs():
        table = Table.read(path, hdu="LIGHTCURVE")
        keep = (table["QUALITY"] & 703) == 0
        np.asarray(table["TIME"])[keep], np.asarray(table["PDCSAP_FLUX"])[keep]

    a, b = [], []
    for _ in range(rounds):
        a.append(timed(ours))
        b.append(timed(theirs))
    return statistics.median(a), statistics.median(b)


def detrend_side_by_side(rounds, folder):
    t, flux, err, _ = sector(3)
    path = os.path.join(folder, "detrend.fits")
    write_sector(path, t, flux * (1 + 0.01 * np.sin(t / 3)), err)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        plain, filtered, theirs = [], [], []
        for _ in range(rounds):
            plain.append(timed(lambda: tessivar.load(path)))
            filtered.append(timed(lambda: tessivar.load(path, detrend=0.5)))
            theirs.append(timed(lambda: median_filter(flux, size=361, mode="nearest")))
    return statistics.median(filtered) - statistics.median(plain), statistics.median(theirs)


def main():
    quick = "--quick" in sys.argv
    rounds = 3 if quick else 9
    seeds = range(10, 13) if quick else range(10, 110)
    print("one core each; ratio = tessivar / astropy (lower is better)")
    count, ours, theirs, same = bls_side_by_side(rounds, seeds)
    print(f"bls, N = 18000, {len(DURATIONS)} durations, {count} frequencies: "
          f"{ours:.3f} s / {theirs:.3f} s = {ours / theirs:.3f}; "
          f"same best period on {same} of {len(seeds)} light curves")
    with tempfile.TemporaryDirectory() as folder:
        ours, theirs = read_side_by_side(rounds * 3, folder)
        print(f"FITS sector read (+ fold for tessivar): {ours * 1e3:.2f} ms / "
              f"{theirs * 1e3:.2f} ms = {ours / theirs:.3f}")
        ours, theirs = detrend_side_by_side(rounds * 2, folder)
    print(f"detrending a sector, biweight 0.5 d / scipy median filter: {ours * 1e3:.2f} ms / "
          f"{theirs * 1e3:.2f} ms = {ours / theirs:.3f}")


if __name__ == "__main__":
    main()
