#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessivar.period against astropy's LombScargle(...).power, side by side in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/period_astropy.py [--quick]

For N observations at irregular times over 1000 days (N = 300 .. 300 000) and
grids of M frequencies (M = 10^4 .. 10^6), the grid tessivar.period builds is
handed to astropy as it is, so both evaluate the same frequencies. tessivar
computes the periodogram and refines its five best peaks; astropy only the
periodogram, by method="fast" (Press & Rybicki's extirpolation). Both on one
core (numpy's threads held to one); then tessivar on every core at the largest
size. Runs alternate between the two so that a shared machine's drift hits
both alike; the ratio is of the medians, ours / astropy's.

The accuracy columns are the largest |power - exact| over 2000 grid
frequencies drawn at random, the exact power being astropy's direct
evaluation (method="cython") at those frequencies.
"""

import os
import sys

for variable in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(variable, "1")

import statistics  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
from astropy.timeseries import LombScargle  # noqa: E402

import tessivar  # noqa: E402


def light_curve(n, seed):
    rng = np.random.default_rng(seed)
    t = 2458000.0 + np.sort(rng.uniform(0.0, 1000.0, n))
    dy = rng.uniform(0.01, 0.05, n)
    y = 15.0 + 0.4 * np.sin(2 * np.pi * t / 0.61) + dy * rng.normal(size=n)
    return t, y, dy


def options_for(t, count):
    """min/max period and oversampling that make a grid of `count` frequencies."""
    baseline = t.max() - t.min()
    f_min, f_max = 1 / 500.0, 1 / 0.05
    oversample = (count - 1 + 0.5) / ((f_max - f_min) * baseline)
    # The sinusoid, the model astropy's LombScargle computes.
    return dict(min_period=0.05, max_period=500.0, oversample=oversample, nterms=1)


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def rounds_for(seconds):
    return max(3, min(11, int(2.0 / max(seconds, 1e-4))))


def measure(n, count, seed):
    t, y, dy = light_curve(n, seed)
    options = options_for(t, count)
    reference = tessivar.period(t, y, dy, periodogram=True, threads=1, **options)
    frequency, power = reference.periodogram
    assert abs(len(frequency) - count) <= 1, len(frequency)
    model = LombScargle(t, y, dy)
    first = timed(lambda: model.power(frequency, method="fast"))
    ours, theirs = [], []
    for _ in range(rounds_for(first)):
        ours.append(timed(lambda: tessivar.period(t, y, dy, threads=1, **options)))
        theirs.append(timed(lambda: model.power(frequency, method="fast")))
    ours, theirs = statistics.median(ours), statistics.median(theirs)

    rng = np.random.default_rng(seed + 1)
    sample = np.sort(rng.choice(len(frequency), size=min(2000, len(frequency)), replace=False))
    exact = model.power(frequency[sample], method="cython")
    fast = model.power(frequency, method="fast")[sample]
    return dict(n=n, m=len(frequency), ours=ours, theirs=theirs,
                ours_error=np.max(np.abs(power[sample] - exact)),
                theirs_error=np.max(np.abs(fast - exact)),
                period=reference.period[0])


def all_cores(n, count, seed, rounds=5):
    t, y, dy = light_curve(n, seed)
    options = options_for(t, count)
    return statistics.median(timed(lambda: tessivar.period(t, y, dy, threads=0, **options))
                             for _ in range(rounds))


def main():
    quick = "--quick" in sys.argv
    sizes = [300, 3000] if quick else [300, 3000, 30_000, 300_000]
    counts = [10_000, 100_000] if quick else [10_000, 100_000, 1_000_000]
    print("one core each; ratio = tessivar / astropy fast (lower is better)")
    print(f"{'N':>7} {'M':>8} {'tessivar':>10} {'astropy':>10} {'ratio':>6}"
          f" {'|err| ours':>11} {'|err| fast':>11}")
    seed = 16
    for n in sizes:
        for count in counts:
            r = measure(n, count, seed)
            seed += 1
            print(f"{r['n']:>7} {r['m']:>8} {r['ours'] * 1e3:8.1f}ms {r['theirs'] * 1e3:8.1f}ms"
                  f" {r['ours'] / r['theirs']:6.3f} {r['ours_error']:11.1e}"
                  f" {r['theirs_error']:11.1e}", flush=True)
    n, count = sizes[-1], counts[-1]
    print(f"tessivar on all {os.cpu_count()} cores, N = {n}, M = {count}:"
          f" {all_cores(n, count, seed) * 1e3:.0f} ms")


if __name__ == "__main__":
    main()
