# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import numpy as np
import pytest

import tessivar

FIELDS = ["phase", "magnitude", "count", "std_dev", "std_error", "min", "max"]


def random_light_curve(rng):
    """A light curve within the classic capacities, with the awkward cases in it:
    tied phases, phases on bin boundaries, leading phases below 0.005 (copied to
    phase + 1), negative phases and phases past 1."""
    n = int(rng.integers(0, 1200))
    kind = rng.integers(0, 4)
    if kind == 3:  # at the capacities: a bin of 990 with ties, 4980 observations in all
        crowded = np.round(rng.uniform(0.4955, 0.5045, 990), 3)
        phase = rng.permutation(np.concatenate([crowded, rng.uniform(0.6, 2.0, 3990)]))
    elif kind == 0:
        phase = rng.uniform(-0.05, 2.05, n)
    elif kind == 1:
        phase = np.round(rng.uniform(0.0, 1.0, n), 3)  # many ties, many on boundaries
    else:
        phase = rng.integers(0, 201, n) * 0.01 + rng.choice([-0.005, 0.0, 0.005, 0.002], n)
    lead = int(rng.integers(0, 4))
    phase = np.concatenate([rng.uniform(0.0, 0.005, lead), phase])
    mag = np.round(rng.normal(12.0, 0.5, phase.size), int(rng.integers(1, 6)))
    range_end = float(rng.choice([1.0, 2.0, 0.29, 0.005, -1.0, rng.uniform(0.0, 2.0)]))
    return phase, mag, range_end


def test_both_limits_give_identical_bits_within_the_classic_capacities():
    rng = np.random.default_rng(20261220)
    for case in range(300):
        phase, mag, range_end = random_light_curve(rng)
        classic = tessivar.bin(phase, mag, range_end=range_end)
        lifted = tessivar.bin(phase, mag, range_end=range_end, limits="none")
        assert lifted.listing() == classic.listing(), case
        assert lifted.csv() == classic.csv(), case
        for name in FIELDS:
            a, b = getattr(classic, name), getattr(lifted, name)
            assert np.array_equal(a.view(np.int64), b.view(np.int64)), (case, name)


def reference_bins(phase, mag, bins):
    """Counts and means of each bin's window, the slow-but-obvious way."""
    leading = int(np.argmax(phase >= 0.005)) if (phase >= 0.005).any() else phase.size
    phase = np.concatenate([phase, phase[:leading] + 1.0])
    mag = np.concatenate([mag, mag[:leading]])
    order = np.argsort(phase, kind="stable")
    sorted_phase, sums = phase[order], np.concatenate([[0.0], np.cumsum(mag[order])])
    lo = np.searchsorted(sorted_phase, bins - 0.005, side="right")
    hi = np.searchsorted(sorted_phase, bins + 0.005, side="left")
    count = hi - lo
    with np.errstate(invalid="ignore"):
        return count, (sums[hi] - sums[lo]) / count


def test_a_million_observations_without_limits():
    rng = np.random.default_rng(5)
    phase = rng.uniform(0.0, 1.0, 1_000_000)
    mag = 12.0 + 0.3 * np.sin(2 * np.pi * phase) + rng.normal(0.0, 0.05, phase.size)
    with pytest.raises(tessivar.Error):
        tessivar.bin(phase, mag)  # past the classic capacities
    result = tessivar.bin(phase, mag, limits="none")
    assert result.observations == phase.size
    count, mean = reference_bins(phase, mag, result.phase)
    assert result.count.tolist() == count.tolist()
    np.testing.assert_allclose(result.magnitude, mean, rtol=1e-9)
    assert len(result.listing().split("\r\n")) == len(result) + 1
