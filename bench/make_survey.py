# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A synthetic survey: many light curves of periodic stars in five bands.

    /usr/bin/python3 bench/make_survey.py OUTDIR [--curves N] [--points P]
        [--tables K] [--files M] [--days D] [--seed S]

Writes OUTDIR/survey-NNN.csv, K tables (default 10) with the columns
object,mjd,band,mag,magerr, the curves spread over them, each curve's rows
together in time order, as a survey's export by object gives them; with
--files M also the first M curves as a file each under OUTDIR/curves/
(mjd,band,mag,magerr), for the batch over files. OUTDIR/truth.csv holds each
object's period. A curve has about P observations (default 100, from 0.8 P
to 1.2 P) over D days (default 365), the bands taking turns, a sinusoid
plus a harmonic of amplitude 0.1 to 1 mag, noise of 0.01 to 0.05 mag and
band offsets. numpy makes 100 000 curves in well under a minute.
"""

import argparse
import os

import numpy as np

BANDS = np.array(list("ugriz"))
OFFSETS = np.array([1.2, 0.4, 0.0, -0.2, -0.3])


def write_table(path, objects, mjd, band, mag, err, with_object=True):
    with open(path, "w", encoding="ascii", newline="") as out:
        out.write(("object," if with_object else "") + "mjd,band,mag,magerr\n")
        lines = [
            (f"{o}," if with_object else "") + f"{t:.6f},{b},{m:.4f},{e:.4f}\n"
            for o, t, b, m, e in zip(objects, mjd, band, mag, err)
        ]
        out.write("".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("outdir")
    parser.add_argument("--curves", type=int, default=100_000)
    parser.add_argument("--points", type=int, default=100)
    parser.add_argument("--tables", type=int, default=10)
    parser.add_argument("--files", type=int, default=0)
    parser.add_argument("--days", type=float, default=365.0)
    parser.add_argument("--seed", type=int, default=82)
    args = parser.parse_args()
    rng = np.random.default_rng(args.seed)
    os.makedirs(args.outdir, exist_ok=True)

    n = args.curves
    counts = rng.integers(int(0.8 * args.points), int(1.2 * args.points) + 1, n)
    period = np.exp(rng.uniform(np.log(0.2), np.log(20.0), n))
    amp = rng.uniform(0.1, 1.0, n)
    base = rng.uniform(14.0, 20.0, n)
    noise = rng.uniform(0.01, 0.05, n)
    names = np.array([f"obj{i:06d}" for i in range(n)])

    owner = np.repeat(np.arange(n), counts)
    # Times in order within each curve: sorted uniform draws over the span.
    mjd = 51000.0 + args.days * rng.random(owner.size)
    order = np.lexsort((mjd, owner))
    mjd = mjd[order]
    turn = np.arange(owner.size) - np.repeat(np.cumsum(counts) - counts, counts)
    band_index = turn % 5
    phase = 2 * np.pi * (mjd - 51000.0) / period[owner]
    mag = (
        base[owner]
        + OFFSETS[band_index]
        + amp[owner] * (np.sin(phase) + 0.3 * np.sin(2 * phase + 0.5))
        + rng.normal(0.0, 1.0, owner.size) * noise[owner]
    )
    err = noise[owner] * rng.uniform(0.8, 1.2, owner.size)
    band = BANDS[band_index]
    obj = names[owner]

    ends = np.cumsum(counts)
    starts = ends - counts
    per_table = -(-n // args.tables)
    for k in range(args.tables):
        first, last = k * per_table, min(n, (k + 1) * per_table)
        if first >= last:
            break
        a, b = starts[first], ends[last - 1]
        write_table(
            os.path.join(args.outdir, f"survey-{k:03d}.csv"),
            obj[a:b], mjd[a:b], band[a:b], mag[a:b], err[a:b],
        )
    if args.files:
        folder = os.path.join(args.outdir, "curves")
        os.makedirs(folder, exist_ok=True)
        for i in range(min(args.files, n)):
            a, b = starts[i], ends[i]
            write_table(
                os.path.join(folder, f"{names[i]}.csv"),
                obj[a:b], mjd[a:b], band[a:b], mag[a:b], err[a:b], with_object=False,
            )
    with open(os.path.join(args.outdir, "truth.csv"), "w", encoding="ascii") as out:
        out.write("object,period\n")
        out.write("".join(f"{o},{p!r}\n" for o, p in zip(names, period)))
    print(f"{n} curves, {owner.size} observations, in {args.outdir}")


if __name__ == "__main__":
    main()
