#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prewhitening and the Fourier fit against numpy, scipy and astropy, side by side in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/fourier_numpy.py [--quick] [--sizes N,N..]

Prewhitening: N observations at irregular times over 1000 days (N = 1000,
10 000, 100 000), five sinusoids at 1-18 d^-1 and Gaussian noise with its
errors given. tessivar.prewhiten, held to five frequencies, against the
plain loop one writes with astropy and scipy on the same frequency grid:
astropy's LombScargle(...).power(method="fast") of the residuals, its highest
peak, then scipy's curve_fit of every sinusoid found so far together, and the
residuals of that. The table gives the ratio of the medians (ours / theirs)
and the largest difference of the frequencies, amplitudes and phases found,
in units of tessivar's errors.

The fit: tessivar.fit choosing the harmonics by the Bayesian information
criterion (K = 1..10) against one numpy lstsq of the weighted design of the
largest K (N = 1000 .. 100 000), the floor the choice could reach, and against
numpy making that design (its cosines and sines) and solving it.

Everything on one core (numpy's threads held to one, tessivar's threads=1);
runs alternate between the two so that a shared machine's drift hits both
alike.
"""

import os
import sys

for variable in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(variable, "1")

import statistics  # noqa: E402
import time  # noqa: E402
import warnings  # noqa: E402

import numpy as np  # noqa: E402
from astropy.timeseries import LombScargle  # noqa: E402
from scipy.optimize import curve_fit  # noqa: E402

import tessivar  # noqa: E402

FREQUENCIES = (11.2345, 14.5678, 9.8761, 17.0113, 6.4210)
AMPLITUDES = (0.031, 0.018, 0.0085, 0.0040, 0.0023)


def multiperiodic(n, seed):
    rng = np.random.default_rng(seed)
    t = 2458000.0 + np.sort(rng.uniform(0.0, 1000.0, n))
    dy = rng.uniform(0.002, 0.004, n)
    y = 10.0 + dy * rng.normal(size=n)
    for f, a in zip(FREQUENCIES, AMPLITUDES):
        y += a * np.sin(2 * np.pi * f * (t - 2458500.0) + rng.uniform(0, 2 * np.pi))
    return t, y, dy


def timed(call):
    start = time.perf_counter()
    out = call()
    return time.perf_counter() - start, out


def sines(tau, *p):
    v = np.full_like(tau, p[0])
    for j in range((len(p) - 1) // 3):
        f, a, b = p[3 * j + 1 : 3 * j + 4]
        v += a * np.cos(2 * np.pi * f * tau) + b * np.sin(2 * np.pi * f * tau)
    return v


def astropy_loop(t, y, dy, frequency, count):
    """The loop a user writes: the fast periodogram's peak, then one joint fit."""
    w = 1 / dy**2
    epoch = np.sum(w * t) / np.sum(w)
    tau = t - epoch
    p = [np.sum(w * y) / np.sum(w)]
    residual = y - p[0]
    for _ in range(count):
        power = LombScargle(t, residual, dy).power(frequency, method="fast")
        f = frequency[np.argmax(power)]
        p = list(p) + [f, 0.0, 0.0]
        # The new term's amplitudes from a linear start, as any loop would.
        design = np.column_stack([np.cos(2 * np.pi * f * tau), np.sin(2 * np.pi * f * tau)])
        ab = np.linalg.lstsq(design * np.sqrt(w)[:, None], residual * np.sqrt(w), rcond=None)[0]
        p[-2:] = ab
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            p, _ = curve_fit(sines, tau, y, p0=p, sigma=dy)
        residual = y - sines(tau, *p)
    out = []
    for j in range(count):
        f, a, b = p[3 * j + 1 : 3 * j + 4]
        out.append((f, np.hypot(a, b), np.mod(np.arctan2(a, b), 2 * np.pi)))
    return out


def prewhitening_row(n, rounds):
    t, y, dy = multiperiodic(n, 1000 + n)
    options = dict(max_frequencies=5, snr=0.1, threads=1)
    # The command's grid: 1 / (T / 2) to 1 / 0.05 d^-1 in steps of 1 / (10 T).
    baseline = t.max() - t.min()
    f_min, step = 1 / (baseline / 2), 1 / (10 * baseline)
    grid = f_min + step * np.arange(np.floor((20.0 - f_min) / step + 1e-9) + 1)
    ours, theirs = [], []
    for _ in range(rounds):
        seconds, r = timed(lambda: tessivar.prewhiten(t, y, dy, **options))
        ours.append(seconds)
        seconds, found = timed(lambda: astropy_loop(t, y, dy, grid, 5))
        theirs.append(seconds)
    worst = 0.0
    for j, (f, a, phi) in enumerate(found):
        k = int(np.argmin(np.abs(r.frequency - f)))
        dphi = abs((r.phase[k] - phi + np.pi) % (2 * np.pi) - np.pi)
        worst = max(
            worst,
            abs(r.frequency[k] - f) / r.frequency_err[k],
            abs(r.amplitude[k] - a) / r.amplitude_err[k],
            dphi / r.phase_err[k],
        )
    return statistics.median(ours), statistics.median(theirs), worst


def fourier_design(t, period, epoch, nterms):
    u = np.mod((t - epoch) / period, 1.0)
    columns = [np.ones_like(t)]
    for k in range(1, nterms + 1):
        a = 2 * np.pi * np.mod(k * u, 1.0)
        columns += [np.cos(a), np.sin(a)]
    return np.column_stack(columns)


def fit_row(n, rounds):
    rng = np.random.default_rng(n)
    t = 2458000.0 + np.sort(rng.uniform(0.0, 1000.0, n))
    u = np.mod((t - t[0]) / 0.56721, 1.0)
    dy = rng.uniform(0.01, 0.03, n)
    y = 12.0 + dy * rng.normal(size=n)
    for k, (a, p) in enumerate([(0.4, 1.0), (0.2, 2.5), (0.13, 4.0), (0.08, 5.1), (0.05, 0.3)]):
        y += a * np.sin(2 * np.pi * (k + 1) * u + p)
    sw = 1 / dy
    x = fourier_design(t, 0.56721, t[0], 10) * sw[:, None]

    def numpy_lstsq():
        return np.linalg.lstsq(x, y * sw, rcond=None)

    def numpy_design_and_lstsq():
        xx = fourier_design(t, 0.56721, t[0], 10)
        return np.linalg.lstsq(xx * sw[:, None], y * sw, rcond=None)

    ours, theirs, whole = [], [], []
    for _ in range(rounds):
        ours.append(timed(lambda: tessivar.fit(t, y, dy, period=0.56721))[0])
        theirs.append(timed(numpy_lstsq)[0])
        whole.append(timed(numpy_design_and_lstsq)[0])
    return statistics.median(ours), statistics.median(theirs), statistics.median(whole)


def main():
    quick = "--quick" in sys.argv[1:]
    sizes = (1000, 10000) if quick else (1000, 10000, 100000)
    if "--sizes" in sys.argv[1:]:
        sizes = tuple(int(x) for x in sys.argv[sys.argv.index("--sizes") + 1].split(","))
    print("prewhitening, 5 frequencies, one core")
    print("N,tessivar_s,astropy_loop_s,ratio,largest_difference_in_errors")
    for n in sizes:
        ours, theirs, worst = prewhitening_row(n, 1 if n >= 100000 else 3 if quick else 5)
        print(f"{n},{ours:.4f},{theirs:.4f},{ours / theirs:.2f},{worst:.2g}")
    print()
    print("fit, K by the criterion (1..10), against one numpy lstsq of K = 10 (the weighted")
    print("design made beforehand) and against numpy making that design and solving, one core")
    print("N,tessivar_s,numpy_lstsq_s,ratio,numpy_design_and_lstsq_s,ratio")
    for n in sizes:
        ours, theirs, whole = fit_row(n, 5 if quick else 11)
        print(f"{n},{ours:.5f},{theirs:.5f},{ours / theirs:.2f},{whole:.5f},{ours / whole:.2f}")


if __name__ == "__main__":
    main()
