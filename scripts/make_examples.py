#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the example light curves in examples/: synthetic, with a fixed seed,
so that running this again gives the same bytes."""
import math
import pathlib
import random

OUT = pathlib.Path(__file__).resolve().parent.parent / "examples"


def pulsating(phase):
    """A fundamental-mode pulsator: fast rise to maximum near phase 0.9, slow decline."""
    rise_start, rise_end = 0.80, 0.92
    if rise_start <= phase < rise_end:
        x = (phase - rise_start) / (rise_end - rise_start)
        return 11.65 - 0.95 * (0.5 - 0.5 * math.cos(math.pi * x))
    since_max = (phase - rise_end) % 1.0
    span = 1.0 - (rise_end - rise_start)
    return 10.70 + 0.95 * (since_max / span) ** 0.75


def eclipsing(phase):
    """A detached binary: a deep primary eclipse at phase 0, a shallow secondary at 0.5."""
    def dip(centre, depth, half_width):
        d = min(abs(phase - centre), abs(phase - centre - 1), abs(phase - centre + 1))
        return depth * max(0.0, 1 - (d / half_width) ** 2) ** 0.6 if d < half_width else 0.0
    return 8.50 + dip(0.0, 1.30, 0.06) + dip(0.5, 0.12, 0.06)


def contact(phase):
    """A contact binary: continuous light variation with nearly equal minima."""
    return 12.10 + 0.32 * (0.5 - 0.5 * math.cos(4 * math.pi * phase)) + 0.03 * math.cos(2 * math.pi * phase)


def write(name, curve, count, noise, separator, line_end, seed):
    rng = random.Random(seed)
    phases = sorted(rng.random() for _ in range(count))
    lines = [f"{p:.4f}{separator}{curve(p) + rng.gauss(0, noise):.3f}{line_end}" for p in phases]
    (OUT / name).write_bytes("".join(lines).encode("ascii"))


def survey(name, count, seed):
    """A survey-style export of a pulsator observed in two bands: a CSV with a
    header, JD times over a season, an uncertainty per row, now and then a
    fainter-than estimate ("<14.05") and a quoted remark with a comma in it."""
    rng = random.Random(seed)
    period, epoch = 0.5672, 2459000.3170
    amplitude = {"V": 1.0, "B": 1.35}
    offset = {"V": 0.0, "B": 0.28}
    lines = ["JD,Magnitude,Uncertainty,Band,Observer,Remark"]
    times = sorted(2459000.0 + rng.uniform(0, 120) for _ in range(count))
    for t in times:
        band = rng.choice("VB")
        phase = ((t - epoch) / period) % 1.0
        base = pulsating(phase)
        mag = 10.70 + amplitude[band] * (base - 10.70) + offset[band]
        err = rng.uniform(0.008, 0.03)
        observer = rng.choice(["KTS", "MNO", "PRA"])
        remark = '"thin clouds, near horizon"' if rng.random() < 0.04 else ""
        if mag > 11.5 and rng.random() < 0.12:
            lines.append(f"{t:.5f},<{mag - 0.3:.2f},,{band},{observer},{remark}")
        else:
            lines.append(f"{t:.5f},{mag + rng.gauss(0, err):.3f},{err:.3f},{band},{observer},{remark}")
    (OUT / name).write_bytes(("\n".join(lines) + "\n").encode("ascii"))


def multiperiodic(name, seed):
    """A delta Scuti star from two sites over two months: five independent
    modes, a harmonic and a combination (2 f1, f1 + f2), millimagnitude noise,
    BJD times in nightly runs with weather losses."""
    rng = random.Random(seed)
    terms = [  # frequency (1/d), amplitude (mag), phase (rad)
        (11.2345, 0.0310, 0.4), (14.5678, 0.0180, 2.1), (9.8761, 0.0085, 5.0),
        (17.0113, 0.0040, 1.3), (6.4210, 0.0022, 3.3),
        (2 * 11.2345, 0.0034, 0.9), (11.2345 + 14.5678, 0.0028, 4.2)]
    t0 = 2460200.0
    lines = ["BJD,mag,magerr"]
    for night in range(60):
        if rng.random() < 0.35:
            continue  # clouds
        for site_start in (0.15, 0.55):
            if rng.random() < 0.3:
                continue
            start = t0 + night + site_start + rng.uniform(-0.03, 0.03)
            t = start
            while t < start + rng.uniform(0.18, 0.28):
                mag = 9.812 + sum(a * math.sin(2 * math.pi * f * (t - t0) + p) for f, a, p in terms)
                err = rng.uniform(0.0025, 0.0045)
                lines.append(f"{t:.6f},{mag + rng.gauss(0, err):.4f},{err:.4f}")
                t += 0.0035 + rng.uniform(0, 0.002)
    (OUT / name).write_bytes(("\n".join(lines) + "\n").encode("ascii"))


def period_change(name, seed):
    """A fundamental-mode pulsator timed over six seasons whose period grows by
    3e-9 days per day: dense nights each season (O - C per cycle) and sparse
    points between them (per season)."""
    rng = random.Random(seed)
    period, epoch, dpdt = 0.56721, 2457000.4130, 3e-9
    shape = [(0.400, 0.0), (0.190, 5.35), (0.130, 4.35), (0.085, 3.35), (0.055, 2.3), (0.035, 1.3)]

    def mag_at(t):
        x = t - epoch
        cycles = x / period - dpdt * x * x / (2 * period * period)
        u = 2 * math.pi * (cycles % 1.0)
        return 12.95 + sum(a * math.sin((k + 1) * u + p) for k, (a, p) in enumerate(shape))

    lines = ["HJD,V,err"]
    times = []
    for season in range(6):
        start = epoch + 365.25 * season
        for _ in range(6):
            night = start + rng.randrange(0, 120) + 0.1
            t = night
            while t < night + 0.3:
                times.append(t)
                t += 0.006 + rng.uniform(0, 0.004)
        times += [start + rng.uniform(0, 120) for _ in range(40)]
    for t in sorted(times):
        err = rng.uniform(0.006, 0.012)
        lines.append(f"{t:.5f},{mag_at(t) + rng.gauss(0, err):.3f},{err:.3f}")
    (OUT / name).write_bytes(("\n".join(lines) + "\n").encode("ascii"))


if __name__ == "__main__":
    OUT.mkdir(exist_ok=True)
    write("pulsating.dat", pulsating, 420, 0.02, " ", "\n", 1)
    write("eclipsing.dat", eclipsing, 640, 0.015, ",", "\r\n", 2)
    write("contact.dat", contact, 300, 0.01, "\t", "\n", 3)
    survey("survey.csv", 900, 4)
    multiperiodic("multiperiodic.csv", 5)
    period_change("period-change.csv", 6)
