#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the example light curves in examples/: synthetic, with a fixed seed,
so that running this again gives the same bytes."""
import datetime
import math
import pathlib
import random
import struct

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


def aavso(name, seed):
    """An observer database export of a classical Cepheid: CCD V and B with
    uncertainties, visual estimates to a tenth without any, the odd
    fainter-than visual estimate ("<4.6"), and the export's other columns."""
    rng = random.Random(seed)
    period, epoch = 5.366249, 2459600.162
    lines = ["JD,Magnitude,Uncertainty,HQuncertainty,Band,Observer Code,Comment Code(s),"
             "Comp Star 1,Comp Star 2,Charts,Comments,Transfomed,Airmass,Validation Flag,Star Name"]
    times = sorted(2459600.0 + rng.uniform(0, 160) for _ in range(420))
    for t in times:
        phase = ((t - epoch) / period) % 1.0
        base = pulsating(phase)  # 10.70 at maximum, 11.65 at minimum
        v = 3.48 + (base - 10.70) * 0.93
        band = rng.choices(["V", "Vis.", "B"], weights=[5, 4, 2])[0]
        observer = rng.choice(["HKAA", "ORW", "TLB", "MPEA"])
        if band == "Vis.":
            mag = round(v + rng.gauss(0, 0.12), 1)
            if rng.random() < 0.03:
                lines.append(f"{t:.4f},<{mag:.1f},,,Vis.,{observer},,,,,,0,,Z,DEL CEP")
            else:
                lines.append(f"{t:.4f},{mag:.1f},,,Vis.,{observer},,45,51,X27563CW,,0,,Z,DEL CEP")
            continue
        mag = v if band == "V" else v + 0.60 + 0.35 * (v - 3.48)
        err = rng.uniform(0.004, 0.015)
        airmass = rng.uniform(1.05, 2.2)
        lines.append(f"{t:.5f},{mag + rng.gauss(0, err):.3f},{err:.3f},,{band},{observer},,ENSEMBLE,"
                     f"000-BBN-351,X27563CW,,1,{airmass:.3f},V,DEL CEP")
    (OUT / name).write_bytes(("\n".join(lines) + "\n").encode("ascii"))


def tess(name, seed):
    """A space photometry table of a detached eclipsing binary in one sector:
    barycentric times less 2457000, simple and corrected fluxes in electrons
    per second with their errors, a quality flag, NaN fluxes where the
    spacecraft flagged the cadence, and the mid-sector gap."""
    rng = random.Random(seed)
    period, epoch = 2.86419, 1326.4410
    lines = ["BTJD,SAP_FLUX,SAP_FLUX_ERR,PDCSAP_FLUX,PDCSAP_FLUX_ERR,QUALITY"]
    t = 1325.2930
    cadence = 30.0 / 1440.0
    while t < 1352.95:
        if not 1338.52 < t < 1339.66:
            phase = ((t - epoch) / period) % 1.0
            # eclipsing() is in magnitudes: 8.50 outside eclipse, 9.80 deep in the primary.
            relative = 10 ** (-0.4 * (eclipsing(phase) - 8.50) * 0.45)
            pdc = 15210.0 * relative * (1 + rng.gauss(0, 0.0009))
            sap = pdc * 0.978 * (1 + 0.004 * math.sin((t - 1325.0) / 5.0))
            err = math.sqrt(pdc * 2.0 * 1800) / 1800 * 1.4
            if rng.random() < 0.015:
                lines.append(f"{t:.7f},nan,nan,nan,nan,{rng.choice([128, 1024, 2048])}")
            else:
                lines.append(f"{t:.7f},{sap:.3f},{err:.4f},{pdc:.3f},{err * 1.02:.4f},0")
        t += cadence
    (OUT / name).write_bytes(("\n".join(lines) + "\n").encode("ascii"))


def asassn(name, seed):
    """A ground survey's table of an RR Lyrae star over some years: HJD, the
    camera, limits, magnitudes with errors, fluxes in mJy, V and then g
    filters, and non-detections written as ">17.31" with an error of 99.99."""
    rng = random.Random(seed)
    period, epoch = 0.5663752, 2457004.8125
    lines = ["HJD,UT Date,Camera,FWHM,Limit,mag,mag_err,flux(mJy),flux_err,Filter"]
    times = sorted(2456800.0 + rng.uniform(0, 2400) for _ in range(600))
    for t in times:
        band = "V" if t < 2458300.0 else "g"
        phase = ((t - epoch) / period) % 1.0
        base = pulsating(phase)
        mag = 13.35 + (base - 10.70) * (1.0 if band == "V" else 1.25) + (0.0 if band == "V" else 0.27)
        limit = rng.uniform(16.4, 17.6)
        camera = rng.choice(["ba", "bb", "bc", "bd"] if band == "V" else ["bE", "bF", "bj", "bq"])
        fwhm = rng.uniform(1.4, 2.2)
        seconds = (t - 2440587.5) * 86400.0
        date = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-4]
        if rng.random() < 0.02:
            lines.append(f"{t:.5f},{date},{camera},{fwhm:.2f},{limit - 2.5:.3f},>{limit - 2.5:.3f},99.990,"
                         f"0.000,0.210,{band}")
            continue
        err = 0.012 + 0.02 * 10 ** (0.4 * (mag - 14.5))
        observed = mag + rng.gauss(0, err)
        flux = 3631e3 * 10 ** (-0.4 * observed)
        lines.append(f"{t:.5f},{date},{camera},{fwhm:.2f},{limit:.3f},{observed:.3f},{err:.3f},"
                     f"{flux:.3f},{flux * err / 1.0857:.3f},{band}")
    (OUT / name).write_bytes(("\n".join(lines) + "\n").encode("ascii"))


def fits_card(key, value=None, comment=""):
    """One 80-character header card, values placed as the FITS standard fixes them."""
    if value is None:
        return f"{key:<80}"
    if isinstance(value, bool):
        text = f"{'T' if value else 'F':>20}"
    elif isinstance(value, str):
        text = "'" + f"{value:<8}" + "'"
        text = f"{text:<20}"
    elif isinstance(value, float):
        text = f"{value!r:>20}".upper()
    else:
        text = f"{value:>20}"
    card = f"{key:<8}= {text}" + (f" / {comment}" if comment else "")
    return f"{card:<80}"[:80]


def fits_header(cards):
    text = "".join(cards) + fits_card("END")
    return (text + " " * (-len(text) % 2880)).encode("ascii")


def tess_fits(name, seed):
    """A light curve in the mission layout of space photometry: a primary header
    and a LIGHTCURVE binary table of 10-minute cadences over one sector, with a
    transiting planet (3.8521 d, 0.12 d, 0.4 % deep), the mid-sector gap, a few
    cadences flagged in QUALITY (momentum dumps, a manual exclusion, cosmic
    rays) and NaN fluxes where the spacecraft had none."""
    rng = random.Random(seed)
    period, epoch, duration, depth = 3.8521, 1326.137, 0.12, 0.004
    columns = [("TIME", "D", "d", ">d"), ("TIMECORR", "E", "d", ">f"), ("CADENCENO", "J", "", ">i"),
               ("SAP_FLUX", "E", "e-/s", ">f"), ("SAP_FLUX_ERR", "E", "e-/s", ">f"),
               ("PDCSAP_FLUX", "E", "e-/s", ">f"), ("PDCSAP_FLUX_ERR", "E", "e-/s", ">f"),
               ("QUALITY", "J", "", ">i")]
    row = struct.Struct(">dfiffffi")
    rows = []
    cadence = 10.0 / 1440.0
    for k in range(int(27.6 / cadence)):
        t = 1325.2930 + k * cadence
        if 1338.52 < t < 1339.66:
            continue
        phase = (t - epoch) / period
        in_transit = abs(phase - round(phase)) * period < duration / 2
        pdc = 8640.0 * (1 - (depth if in_transit else 0.0)) * (1 + rng.gauss(0, 0.0006))
        sap = pdc * 0.981 * (1 + 0.003 * math.sin((t - 1325.0) / 4.0))
        err = 8640.0 * 0.0006
        quality = 0
        draw = rng.random()
        if draw < 0.004:
            quality = 32  # a momentum dump
        elif draw < 0.006:
            quality = 1024  # a cosmic ray in the collateral pixels: kept by default
        elif draw < 0.007:
            quality = 128  # excluded by hand
            pdc = sap = float("nan")
        if 1333.70 < t < 1333.76:
            pdc = sap = float("nan")
        rows.append(row.pack(t, 0.0012, 100000 + k, sap, err * 1.05, pdc, err, quality))
    data = b"".join(rows)
    data += b"\0" * (-len(data) % 2880)
    primary = [fits_card("SIMPLE", True, "conforms to FITS standard"), fits_card("BITPIX", 8),
               fits_card("NAXIS", 0), fits_card("EXTEND", True),
               fits_card("TELESCOP", "TESS"), fits_card("OBJECT", "Synthetic transit 1"),
               fits_card("TICID", 0, "synthetic: no catalogue star")]
    table = [fits_card("XTENSION", "BINTABLE", "binary table extension"), fits_card("BITPIX", 8),
             fits_card("NAXIS", 2), fits_card("NAXIS1", row.size), fits_card("NAXIS2", len(rows)),
             fits_card("PCOUNT", 0), fits_card("GCOUNT", 1), fits_card("TFIELDS", len(columns))]
    for n, (column, form, unit, _) in enumerate(columns, 1):
        table.append(fits_card(f"TTYPE{n}", column))
        table.append(fits_card(f"TFORM{n}", form))
        if unit:
            table.append(fits_card(f"TUNIT{n}", unit))
    table += [fits_card("EXTNAME", "LIGHTCURVE"), fits_card("TELESCOP", "TESS"),
              fits_card("OBJECT", "Synthetic transit 1"), fits_card("TIMEREF", "SOLARSYSTEM"),
              fits_card("TIMESYS", "TDB"), fits_card("BJDREFI", 2457000),
              fits_card("BJDREFF", 0.0), fits_card("TIMEUNIT", "d")]
    (OUT / name).write_bytes(fits_header(primary) + fits_header(table) + data)


if __name__ == "__main__":
    OUT.mkdir(exist_ok=True)
    write("pulsating.dat", pulsating, 420, 0.02, " ", "\n", 1)
    write("eclipsing.dat", eclipsing, 640, 0.015, ",", "\r\n", 2)
    write("contact.dat", contact, 300, 0.01, "\t", "\n", 3)
    survey("survey.csv", 900, 4)
    multiperiodic("multiperiodic.csv", 5)
    period_change("period-change.csv", 6)
    aavso("aavso-cepheid.csv", 5)
    tess("tess-eclipse.csv", 6)
    asassn("asassn-rrlyrae.csv", 7)
    tess_fits("tess-planet.fits", 8)
