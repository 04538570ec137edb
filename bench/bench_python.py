#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""tessivar.bin against astropy's aggregate_downsample, side by side in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py

Both reduce the same 5000 points to 101 bins 0.01 wide (phase 0.00 .. 1.00),
in-process; the astropy side gets its TimeSeries built beforehand, so only the
binning is timed on either side. Runs alternate between the two so that a
shared machine's drift hits both alike; the ratio is of the medians. Then one
million observations with limits="none", where the module has it.
"""

import concurrent.futures
import os
import statistics
import sys
import time
import warnings

import numpy as np

import tessivar


def timed(call, loops):
    start = time.perf_counter()
    for _ in range(loops):
        call()
    return (time.perf_counter() - start) / loops


def light_curve(n, seed):
    rng = np.random.default_rng(seed)
    phase = rng.uniform(0.0, 1.0, n)
    # Starting above phase 0.005, so no copies at phase + 1 push a classic run past 5000.
    phase = np.roll(phase, -int(np.argmax(phase >= 0.005)))
    mag = 12.0 + 0.3 * np.sin(2 * np.pi * phase) + rng.normal(0.0, 0.02, n)
    return phase, mag


def astropy_binning(phase, mag):
    from astropy.utils import iers

    iers.conf.auto_download = False  # no network: nothing here needs Earth orientation
    import astropy.units as u
    from astropy.time import Time
    from astropy.timeseries import TimeSeries, aggregate_downsample

    # Phases as days after an epoch in a uniform scale (no leap seconds to look up).
    epoch = 60000.0
    series = TimeSeries(time=Time(epoch + phase, format="mjd", scale="tdb"), data={"mag": mag})
    start = Time(epoch - 0.005, format="mjd", scale="tdb")

    def run():
        return aggregate_downsample(series, time_bin_size=0.01 * u.day, time_bin_start=start,
                                    n_bins=101, aggregate_func=np.nanmean)

    return run


def main():
    phase, mag = light_curve(5000, seed=1)
    ours = lambda: tessivar.bin(phase, mag)  # noqa: E731
    try:
        theirs = astropy_binning(phase, mag)
    except ImportError:
        sys.exit("astropy is missing: apt-get install python3-astropy")

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        # The same bins on both sides (astropy has no copies at phase + 1, so bin 1.00 differs).
        a = np.asarray(theirs()["mag"].filled(np.nan), dtype=float)
        b = ours().magnitude
        assert np.allclose(a[:100], b[:100], rtol=1e-12, equal_nan=True), "the bins differ"

        ours_times, theirs_times = [], []
        for _ in range(15):
            ours_times.append(timed(ours, 50))
            theirs_times.append(timed(theirs, 3))
    t_ours = statistics.median(ours_times)
    t_theirs = statistics.median(theirs_times)
    print("5000 points, 101 bins of 0.01:")
    print(f"  tessivar.bin                  {t_ours * 1e3:8.3f} ms")
    print(f"  astropy aggregate_downsample  {t_theirs * 1e3:8.3f} ms")
    print(f"  ratio                         {t_theirs / t_ours:8.1f} times faster (goal: 20)")

    # The GIL is released while a run computes: runs in threads share the cores.
    workers = min(4, os.cpu_count() or 1)
    if workers > 1:
        runs = [light_curve(5000, seed=10 + i) for i in range(8 * workers)]
        serial = lambda: [tessivar.bin(p, m) for p, m in runs]  # noqa: E731
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            threaded = lambda: list(pool.map(lambda pm: tessivar.bin(*pm), runs))  # noqa: E731
            pairs = [(timed(serial, 3), timed(threaded, 3)) for _ in range(5)]
        speedup = statistics.median(s / t for s, t in pairs)
        print(f"{len(runs)} runs of 5000 points in {workers} threads: {speedup:.1f} times "
              f"the speed of one thread")

    phase, mag = light_curve(1_000_000, seed=2)
    try:
        times = [timed(lambda: tessivar.bin(phase, mag, limits="none"), 1) for _ in range(5)]
    except tessivar.Error as error:
        print(f"1 000 000 points, limits=\"none\": {error}")
        return
    print("1 000 000 points, limits=\"none\", range 1.0:")
    print(f"  tessivar.bin                  {statistics.median(times):8.3f} s "
          f"(median of 5; goal: within 1 s)")


if __name__ == "__main__":
    main()
