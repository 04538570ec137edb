#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""How often the true period comes back: tessivar.period against astropy's
LombScargle, band by band, and tessivar's all-band search.

    PYTHONPATH=build/python /usr/bin/python3 bench/period_recovery.py [--real DIR [--terms K]] [STARS]

With --real, first the real development set in DIR (a periods.csv with the
columns id, type and period, and light-curves/ID.csv with time, mag, magerr
and band: the Stripe 82 RR Lyrae set): in g and r, astropy's LombScargle(t,
mag, magerr) on tessivar's own grid over 0.2-1.2 d, with 1 term (and up to K
with --terms: its 2- and 3-term periodograms take some 15 s a band),
and tessivar with one sinusoid (nterms=1) and with its defaults; with every
band at once, tessivar with one sinusoid per band and with its defaults (and
how often the period is among its five peaks). Each figure also for the two
halves of the set (stars at even and odd places of periods.csv), on which the
defaults were chosen and checked.

Then synthetic survey light curves of RR Lyrae stars (fixed seed): fundamental-mode
(RRab, 0.45-0.9 d, a steep rise and a slow decline) and first-overtone (RRc,
0.25-0.42 d, nearly sinusoidal) pulsators in three bands g, r, i whose
amplitudes shrink to the red, observed over five years with seasonal gaps,
at night only, in 10-45 visits per band at irregular times, each band on
its own nights; errors grow with magnitude (0.01 mag at 16, 0.1 at 20.5) plus
a few outliers. A period counts as found when the best peak is within 0.1 % of
the true one. Both searches span the same periods, 0.2-1.2 d; astropy on its
default grid (5 samples per peak), tessivar on its own (oversample 10), each
with the magnitudes alone, as autopower is called, and tessivar also weighted.
"""

import csv
import os
import sys

import numpy as np
from astropy.timeseries import LombScargle

import tessivar

BANDS = ("g", "r", "i")
AMPLITUDE = {"g": 1.0, "r": 0.72, "i": 0.58}
COLOUR = {"g": 0.0, "r": -0.25, "i": -0.35}
MIN_PERIOD, MAX_PERIOD = 0.2, 1.2


def rrab(phase):
    """A steep rise over 0.15 of the cycle, a slow decline with a bump: mag offsets."""
    k = np.arange(1, 7)
    amplitude = np.array([0.5, 0.24, 0.16, 0.11, 0.07, 0.05])
    shift = np.array([0.0, 2.4, 4.9, 1.3, 3.8, 0.2])
    return -(amplitude[:, None] * np.sin(2 * np.pi * k[:, None] * phase + shift[:, None])).sum(0)


def rrc(phase):
    return -(0.5 * np.sin(2 * np.pi * phase) + 0.06 * np.sin(4 * np.pi * phase + 1.1))


def star(rng):
    overtone = rng.random() < 0.3
    period = rng.uniform(0.25, 0.42) if overtone else rng.uniform(0.45, 0.9)
    shape = rrc if overtone else rrab
    amplitude = rng.uniform(0.3, 0.6) if overtone else rng.uniform(0.6, 1.2)
    mean = rng.uniform(16.0, 20.0)
    epoch = rng.uniform(0, period)
    bands = {}
    for band in BANDS:
        visits = int(rng.integers(10, 46))
        year = rng.integers(0, 5, visits)
        # Observable about seven months a year, then one night in a random hour.
        night = np.floor(365.25 * year + rng.uniform(0, 210, visits))
        t = 2458000.5 + night + rng.uniform(0.05, 0.35, visits)
        clean = mean + COLOUR[band] + amplitude * AMPLITUDE[band] * shape(((t - epoch) / period) % 1)
        err = 0.01 + 0.09 * 10 ** (0.4 * (clean - 20.5))
        err = np.clip(err, 0.008, 0.3)
        mag = clean + err * rng.normal(size=visits)
        outliers = rng.random(visits) < 0.03
        mag[outliers] += rng.normal(0, 0.5, outliers.sum())
        bands[band] = (np.sort(t), mag[np.argsort(t)], err[np.argsort(t)])
    return period, bands


def found(best, period):
    return abs(best - period) <= 1e-3 * period


def grid(t):
    """tessivar's grid over MIN_PERIOD..MAX_PERIOD: steps of 1 / (10 * baseline)."""
    step = 1 / (10 * (t.max() - t.min()))
    count = int(np.floor((1 / MIN_PERIOD - 1 / MAX_PERIOD) / step + 1e-9)) + 1
    return 1 / MAX_PERIOD + step * np.arange(count)


def string_length(t, mag, band, frequency):
    """A model-free measure of how tightly the light curve folds at a frequency:
    per band, the sum of squared steps between magnitudes taken in order of
    phase, over twice the band's sum of squares about its mean (about 1 for
    noise, small for a clean curve); the mean over the bands, at its least
    within a third of a peak's width, 1 / baseline."""
    width = 1 / (t.max() - t.min())
    best = np.inf
    for f in frequency + np.linspace(-width / 3, width / 3, 41):
        total, counted = 0.0, 0
        for b in np.unique(band):
            k = band == b
            m = mag[k][np.argsort((t[k] * f) % 1)]
            spread = np.sum((m - m.mean()) ** 2)
            if len(m) < 3 or spread == 0:
                continue  # a band that cannot say how tightly it folds
            total += np.sum(np.diff(np.r_[m, m[:1]]) ** 2) / (2 * spread)
            counted += 1
        if counted:
            best = min(best, total / counted)
    return best


def real(directory, most_terms):
    stars = list(csv.DictReader(open(os.path.join(directory, "periods.csv"))))
    keys = ([f"{band} astropy {k}" for band in ("g", "r") for k in range(1, most_terms + 1)] +
            [f"{band} tessivar {m}" for band in ("g", "r", "all") for m in ("nterms=1", "default")] +
            ["all tessivar default, among the peaks"])
    hits = {key: [0, 0] for key in keys}
    misses = []
    for index, row in enumerate(stars):
        half = index % 2
        period = float(row["period"])
        rows = list(csv.DictReader(open(os.path.join(directory, "light-curves", row["id"] + ".csv"))))
        t = np.array([float(r["time"]) for r in rows])
        mag = np.array([float(r["mag"]) for r in rows])
        err = np.array([float(r["magerr"]) for r in rows])
        band = np.array([r["band"] for r in rows])
        for b in ("g", "r"):
            k = band == b
            frequency = grid(t[k])
            for terms in range(1, most_terms + 1):
                power = LombScargle(t[k], mag[k], err[k], nterms=terms).power(frequency)
                hits[f"{b} astropy {terms}"][half] += found(1 / frequency[np.argmax(power)], period)
            for name, model in (("nterms=1", dict(nterms=1)), ("default", {})):
                ours = tessivar.period(t[k], mag[k], err[k], top=1, min_period=MIN_PERIOD,
                                       max_period=MAX_PERIOD, threads=1, **model)
                hits[f"{b} tessivar {name}"][half] += found(ours.period[0], period)
        for name, model in (("nterms=1", dict(nterms=1)), ("default", {})):
            ours = tessivar.period(t, mag, err, band=list(band), min_period=MIN_PERIOD,
                                   max_period=MAX_PERIOD, threads=1, **model)
            hits[f"all tessivar {name}"][half] += found(ours.period[0], period)
            if name == "default" and not found(ours.period[0], period):
                t0 = t - (t.min() + t.max()) / 2
                misses.append((row["id"], row["type"], period, ours.period[0],
                               string_length(t0, mag, band, 1 / ours.period[0]),
                               string_length(t0, mag, band, 1 / period)))
            if name == "default":
                hits["all tessivar default, among the peaks"][half] += any(
                    found(p, period) for p in ours.period)
    n = len(stars)
    print(f"Real light curves: {n} stars, published period found within 0.1 % (halves A, B):")
    print("| search | found | A | B |")
    print("|---|---|---|---|")
    for key in keys:
        a, b = hits[key]
        print(f"| {key} | {a + b} ({(a + b) / n:.1%}) | {a} | {b} |")
    print()
    # Where the default all-band search and the published period disagree,
    # which of the two folds the light curve more tightly, judged without any
    # model of its shape.
    tighter = sum(ours < published for *_, ours, published in misses)
    print(f"All-band misses: {len(misses)}; the light curve folds more tightly (string length) "
          f"at the period found for {tighter} of them.")
    print("| star | type | published | found | string length found | published |")
    print("|---|---|---|---|---|---|")
    for star, kind, published, ours, at_ours, at_published in misses:
        print(f"| {star} | {kind} | {published:.6f} | {ours:.6f} | {at_ours:.3f} | {at_published:.3f} |")
    print()


def main(stars):
    rng = np.random.default_rng(20261220)
    hits = {key: 0 for key in
            [f"{who} {band}" for band in BANDS for who in ("astropy", "ours", "ours weighted")]}
    hits["ours all bands"] = hits["ours all bands weighted"] = 0
    only = {f"{who} {band}": 0 for band in BANDS for who in ("astropy", "ours")}
    for _ in range(stars):
        period, bands = star(rng)
        for band, (t, mag, err) in bands.items():
            freq, power = LombScargle(t, mag).autopower(minimum_frequency=1 / MAX_PERIOD,
                                                        maximum_frequency=1 / MIN_PERIOD)
            theirs_found = found(1 / freq[np.argmax(power)], period)
            hits[f"astropy {band}"] += theirs_found
            for weighted in (False, True):
                ours = tessivar.period(t, mag, err if weighted else None, top=1,
                                       min_period=MIN_PERIOD, max_period=MAX_PERIOD)
                ours_found = found(ours.period[0], period)
                hits[f"ours{' weighted' if weighted else ''} {band}"] += ours_found
                if not weighted:
                    only[f"astropy {band}"] += theirs_found and not ours_found
                    only[f"ours {band}"] += ours_found and not theirs_found
        t = np.concatenate([bands[b][0] for b in BANDS])
        mag = np.concatenate([bands[b][1] for b in BANDS])
        err = np.concatenate([bands[b][2] for b in BANDS])
        label = sum([[b] * len(bands[b][0]) for b in BANDS], [])
        for weighted in (False, True):
            ours = tessivar.period(t, mag, err if weighted else None, band=label, top=1,
                                   min_period=MIN_PERIOD, max_period=MAX_PERIOD)
            hits[f"ours all bands{' weighted' if weighted else ''}"] += found(ours.period[0],
                                                                            period)
    print(f"{stars} stars, period found within 0.1 %:")
    print(f"{'band':>10} {'astropy':>8} {'tessivar':>9} {'weighted':>9}")
    for band in BANDS:
        print(f"{band:>10} {hits[f'astropy {band}'] / stars:8.1%} {hits[f'ours {band}'] / stars:9.1%}"
              f" {hits[f'ours weighted {band}'] / stars:9.1%}")
    print(f"{'all bands':>10} {'':>8} {hits['ours all bands'] / stars:9.1%}"
          f" {hits['ours all bands weighted'] / stars:9.1%}")
    print("found by one search only (magnitudes alone):",
          ", ".join(f"{band}: astropy {only[f'astropy {band}']}, tessivar {only[f'ours {band}']}"
                    for band in BANDS))


if __name__ == "__main__":
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    arguments = sys.argv[1:]
    if arguments[:1] == ["--real"]:
        most_terms = 1
        if arguments[2:3] == ["--terms"]:
            most_terms = int(arguments[3])
            del arguments[2:4]
        real(arguments[1], most_terms)
        arguments = arguments[2:]
    main(int(arguments[0]) if arguments else 300)
