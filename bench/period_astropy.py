#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessivar.period against astropy's LombScargle(...).power, side by side in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/period_astropy.py

300 observations at irregular times over 1000 days, 10^5 frequencies: the grid
tessivar.period builds is handed to astropy as it is, so both evaluate the
same frequencies. tessivar computes the periodogram and refines its five best
peaks; astropy only the periodogram (its default method, which for a regular
grid this long is its fast approximation). Both on one core (numpy's threads
held to one), then tessivar on every core. Runs alternate between the two so
that a shared machine's drift hits both alike; the ratio is of the medians.
The largest difference from astropy's exact evaluation (method="cython") on
the same grid is printed too.
"""

import os

for variable in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(variable, "1")

import statistics  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
from astropy.timeseries import LombScargle  # noqa: E402

import tessivar  # noqa: E402


def light_curve(n, seed, errors):
    rng = np.random.default_rng(seed)
    t = 2458000.0 + np.sort(rng.uniform(0.0, 1000.0, n))
    dy = rng.uniform(0.01, 0.05, n) if errors else np.full(n, 0.03)
    y = 15.0 + 0.4 * np.sin(2 * np.pi * t / 0.61) + dy * rng.normal(size=n)
    return t, y, dy


def options_for(t, count):
    """min/max period and oversampling that make a grid of `count` frequencies."""
    baseline = t.max() - t.min()
    f_min, f_max = 1 / 500.0, 1 / 0.05
    oversample = (count - 1 + 0.5) / ((f_max - f_min) * baseline)
    return dict(min_period=0.05, max_period=500.0, oversample=oversample)


def median_time(call, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def compare(errors, rounds=15):
    t, y, dy = light_curve(300, 16, errors)
    options = options_for(t, 100_000)
    mag_err = dy if errors else None
    reference = tessivar.period(t, y, mag_err, periodogram=True, threads=1, **options)
    frequency, power = reference.periodogram
    assert len(frequency) == 100_000, len(frequency)
    model = LombScargle(t, y, dy if errors else None)

    ours, theirs, ours_all = [], [], []
    for _ in range(rounds):
        ours.append(median_time(lambda: tessivar.period(t, y, mag_err, threads=1, **options), 1))
        theirs.append(median_time(lambda: model.power(frequency), 1))
        ours_all.append(median_time(lambda: tessivar.period(t, y, mag_err, threads=0, **options),
                                    1))
    ours, theirs, ours_all = map(statistics.median, (ours, theirs, ours_all))
    exact = model.power(frequency, method="cython")
    fast = model.power(frequency)
    label = "with errors (weights 1/err^2)" if errors else "equal errors"
    print(f"{label}: 300 points, 10^5 frequencies")
    print(f"  tessivar, one core:   {ours * 1e3:7.1f} ms")
    print(f"  astropy power, one core: {theirs * 1e3:5.1f} ms   ratio {theirs / ours:5.1f}x")
    print(f"  tessivar, all cores ({os.cpu_count()}): {ours_all * 1e3:5.1f} ms"
          f"   ratio {theirs / ours_all:5.1f}x")
    print(f"  largest |power - exact|: tessivar {np.max(np.abs(power - exact)):.1e},"
          f" astropy's default {np.max(np.abs(fast - exact)):.1e}")
    print(f"  best period: tessivar {reference.period[0]:.6f} d,"
          f" astropy {1 / frequency[np.argmax(fast)]:.6f} d (true 0.61)")


if __name__ == "__main__":
    compare(errors=False)
    compare(errors=True)
