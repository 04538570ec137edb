#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""How well prewhitening and the Fourier fit do their work.

    PYTHONPATH=build/python /usr/bin/python3 bench/fourier_accuracy.py [RUNS] [STRIPE82_DIR]

1. Prewhitening on synthetic multi-periodic light curves (fixed seed): 3-8
   sinusoids at 1-20 cycles per day (their combinations up to 40), at least 2/T apart, amplitudes 1-100 mmag
   (log-uniform), observed on 25-40 of 50 nights from one or two sites for
   2-6 hours at 2-6 minute cadence, Gaussian noise of 2-6 mmag with the errors
   given per point (and drawn 30 % wider or narrower than the truth for a
   third of the curves); every fifth curve also carries 2 f1 and f1 + f2.
   A frequency's expected S/N is its amplitude over the mean noise amplitude
   sigma sqrt(pi / N). It counts as recovered when a found frequency lies
   within 0.1 / T and its amplitude within 3 of its given errors; a found
   frequency with S/N >= 4 that lies within 1 / T of no injected one is
   spurious.
2. On the Stripe 82 RR Lyrae (their g band, the published periods): R21 and
   phi31 of the fit, by type, and the fraction classified right by the single
   cut R21 < 0.3 for type c, taken from the literature (first-overtone curves
   are nearly sinusoidal), not fitted to these stars.
"""

import csv
import pathlib
import sys

import numpy as np

import tessivar


def synthetic(rng, with_combinations):
    nights = np.sort(rng.choice(50, size=rng.integers(25, 41), replace=False))
    cadence = rng.uniform(2, 6) / 1440
    t = []
    for night in nights:
        for site in ([0.2] if rng.random() < 0.5 else [0.2, 0.6]):
            start = night + site + rng.uniform(-0.05, 0.05)
            length = rng.uniform(2, 6) / 24
            times = np.arange(start, start + length, cadence)
            t.append(times[rng.random(times.size) > 0.1])
    t = 2460000 + np.concatenate(t)
    baseline = t.max() - t.min()
    count = rng.integers(3, 9)
    freqs = []
    while len(freqs) < count:
        f = rng.uniform(1, 20)
        if all(abs(f - g) > 2 / baseline for g in freqs):
            freqs.append(f)
    amps = list(np.exp(rng.uniform(np.log(0.001), np.log(0.1), count)))
    order = np.argsort(amps)[::-1]
    freqs = [freqs[i] for i in order]
    amps = [amps[i] for i in order]
    if with_combinations:
        freqs += [2 * freqs[0], freqs[0] + freqs[1]]
        amps += [0.15 * amps[0], 0.1 * np.sqrt(amps[0] * amps[1]) * 3]
    phases = rng.uniform(0, 2 * np.pi, len(freqs))
    sigma = rng.uniform(0.002, 0.006)
    m = 10 + sum(a * np.sin(2 * np.pi * f * (t - 2460000) + p)
                 for f, a, p in zip(freqs, amps, phases))
    m = m + rng.normal(0, sigma, t.size)
    err = np.full(t.size, sigma * (rng.choice([0.7, 1.0, 1.3]) if rng.random() < 1 / 3 else 1.0))
    return t, m, err, np.array(freqs), np.array(amps), sigma


def prewhitening_table(runs):
    rng = np.random.default_rng(20261220)
    eligible = recovered = amplitude_ok = frequency_ok = 0
    spurious_runs = {4.0: 0, 4.5: 0, 5.0: 0}
    combination_named = combination_runs = 0
    for run in range(runs):
        combos = run % 5 == 0
        t, m, e, freqs, amps, sigma = synthetic(rng, combos)
        baseline = t.max() - t.min()
        r = tessivar.prewhiten(t, m, e, min_period=1 / 45, max_frequencies=20)
        expected_snr = amps / (sigma * np.sqrt(np.pi / t.size))
        for f, a, s in zip(freqs, amps, expected_snr):
            if s < 5:
                continue
            eligible += 1
            near = np.abs(r.frequency - f) < 0.1 / baseline
            if near.any():
                frequency_ok += 1
                j = np.flatnonzero(near)[0]
                if abs(r.amplitude[j] - a) <= 3 * r.amplitude_err[j]:
                    amplitude_ok += 1
                    recovered += 1
        spurious = [s for f, s in zip(r.frequency, r.snr)
                    if s >= 4 and np.min(np.abs(freqs - f)) >= 1 / baseline]
        for limit in spurious_runs:
            spurious_runs[limit] += any(s >= limit for s in spurious)
        if combos:
            # The two combinations are the last injected; numbering follows the order found.
            for f in freqs[-2:]:
                combination_runs += 1
                near = np.flatnonzero(np.abs(r.frequency - f) < 0.1 / baseline)
                combination_named += bool(near.size) and r.combination[near[0]] != ""
    print(f"| synthetic curves | {runs} |")
    print("|---|---|")
    print(f"| injected frequencies with S/N >= 5 | {eligible} |")
    print(f"| found within 0.1/T | {frequency_ok} ({100 * frequency_ok / eligible:.1f} %) |")
    print(f"| ... and amplitude within 3 sigma | {recovered} ({100 * recovered / eligible:.1f} %) |")
    for limit, count in spurious_runs.items():
        print(f"| runs with a spurious frequency at S/N >= {limit:g} | {count} "
              f"({100 * count / runs:.1f} %) |")
    print(f"| injected combinations (2f1, f1+f2) found and named a combination | "
          f"{combination_named} of {combination_runs} |")


def stripe82_table(folder):
    folder = pathlib.Path(folder)
    with open(folder / "periods.csv", newline="") as f:
        stars = list(csv.DictReader(f))
    values = {"ab": [], "c": []}
    right = total = 0
    failed = 0
    for star in stars:
        with open(folder / "light-curves" / f"{star['id']}.csv", newline="") as f:
            rows = [r for r in csv.DictReader(f) if r["band"] == "g"]
        try:
            t = np.array([float(r["time"]) for r in rows])
            m = np.array([float(r["mag"]) for r in rows])
            e = np.array([float(r["magerr"]) for r in rows])
            keep = np.isfinite(m) & (e > 0)
            fit = tessivar.fit(t[keep], m[keep], e[keep], period=float(star["period"]))
        except (tessivar.Error, ValueError):
            failed += 1
            continue
        r21 = fit.R21 if fit.nterms >= 2 else 0.0
        phi31 = fit.phi31
        values[star["type"]].append((r21, phi31, fit.nterms))
        total += 1
        right += (r21 < 0.3) == (star["type"] == "c")
    print(f"| Stripe 82 g band | ab | c |")
    print("|---|---|---|")
    for name, column in [("stars", None), ("median R21", 0), ("R21 16-84 %", 0),
                         ("median phi31", 1), ("median K", 2)]:
        cells = []
        for kind in ("ab", "c"):
            v = np.array([x for x in values[kind]])
            if column is None:
                cells.append(str(len(v)))
                continue
            col = v[:, column]
            col = col[np.isfinite(col)]
            if name.endswith("16-84 %"):
                lo, hi = np.percentile(col, [16, 84])
                cells.append(f"{lo:.2f}-{hi:.2f}")
            else:
                cells.append(f"{np.median(col):.2f}")
        print(f"| {name} | {' | '.join(cells)} |")
    print(f"\nClassified right by R21 < 0.3 for c: {right} of {total} "
          f"({100 * right / total:.1f} %); {failed} stars could not be fitted.")


if __name__ == "__main__":
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    prewhitening_table(runs)
    if len(sys.argv) > 2:
        print()
        stripe82_table(sys.argv[2])
