# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Phase-bin reduction of variable-star light curves, and what follows a period:
Fourier fits, prewhitening and O - C.

The same computation as the tessivar window and tessivar-cli, bit for bit,
over numpy arrays.
"""

from ._native import (
    BatchRun,
    BinResult,
    Error,
    PeriodResult,
    SkippedRowsWarning,
    __version__,
    batch_output,
    batch_plan,
    read_phased,
    read_time_series,
    usable_cpus,
)

from . import _native
from .series import Series, as_series, from_table, load, one_band


def period(time, mag=None, mag_err=None, band=None, **options):
    """Searches a time series for periods (see tessivar._native.period).

    time may be a Series from load(), a pandas DataFrame or an astropy Table:
    its times, magnitudes, errors and bands are searched, every band with its
    own mean and amplitude, as `tessivar-cli period --all-bands` searches.
    """
    series = as_series(time)
    if series is not None:
        if mag is not None or mag_err is not None or band is not None:
            raise TypeError("give a table or arrays, not both")
        return _native.period(series.time, series.mag, series.mag_err, series.band, **options)
    return _native.period(time, mag, mag_err, band, **options)


def fold(time, period, epoch=None, band=None):
    """Phases of observation times (see tessivar._native.fold).

    time may be a Series, a DataFrame or a Table: its times are folded, of
    the one band it holds or of band; two bands and none chosen are refused.
    """
    series = as_series(time)
    if series is not None:
        return _native.fold(one_band(series, band).time, period, epoch)
    if band is not None:
        raise TypeError("band chooses the rows of a table; arrays have none")
    return _native.fold(time, period, epoch)


def bin(phase, mag=None, range_end=1.0, limits="classic", *, mag_err=None, bin_width=None,
        bins=None, weighted=False, period=None, epoch=None, band=None):
    """The phase-bin reduction (see tessivar._native.bin).

    phase may be a Series, a DataFrame or a Table, folded with period (and
    epoch) first, of its one band or of band, its errors taken for weighted:
    the command line's run with --period (and --bin-width, --bins,
    --weighted).
    """
    options = dict(bin_width=bin_width, bins=bins, weighted=weighted)
    series = as_series(phase)
    if series is not None:
        if period is None:
            raise TypeError("binning a time series needs period=")
        if mag is not None or mag_err is not None:
            raise TypeError("give a table or arrays, not both")
        chosen = one_band(series, band)
        return _native.bin(_native.fold(chosen.time, period, epoch), chosen.mag, range_end, limits,
                           mag_err=chosen.mag_err, **options)
    return _native.bin(phase, mag, range_end, limits, mag_err=mag_err, **options)


def _one_band_arrays(time, mag, mag_err, band):
    """time, mag and mag_err as given, or those of a table's one band (or band)."""
    series = as_series(time)
    if series is None:
        if band is not None:
            raise TypeError("band chooses the rows of a table; arrays have none")
        return time, mag, mag_err
    if mag is not None or mag_err is not None:
        raise TypeError("give a table or arrays, not both")
    chosen = one_band(series, band)
    return chosen.time, chosen.mag, chosen.mag_err


def fit(time, mag=None, mag_err=None, *, band=None, **options):
    """A Fourier fit (see tessivar._native.fit).

    time may be a Series, a DataFrame or a Table: its times, magnitudes and
    errors are fitted, of the one band it holds or of band.
    """
    return _native.fit(*_one_band_arrays(time, mag, mag_err, band), **options)


def prewhiten(time, mag=None, mag_err=None, *, band=None, **options):
    """Prewhitening (see tessivar._native.prewhiten).

    time may be a Series, a DataFrame or a Table, of its one band or of band.
    """
    return _native.prewhiten(*_one_band_arrays(time, mag, mag_err, band), **options)


def oc(time, mag=None, mag_err=None, *, band=None, **options):
    """Times of extremum and their O - C (see tessivar._native.oc).

    time may be a Series, a DataFrame or a Table, of its one band or of band.
    """
    return _native.oc(*_one_band_arrays(time, mag, mag_err, band), **options)


# The native functions' documentation, then what the tables add.
period.__doc__ = _native.period.__doc__ + "\n\n" + period.__doc__
fold.__doc__ = _native.fold.__doc__ + "\n\n" + fold.__doc__
bin.__doc__ = _native.bin.__doc__ + "\n\n" + bin.__doc__
fit.__doc__ = _native.fit.__doc__ + "\n\n" + fit.__doc__
prewhiten.__doc__ = _native.prewhiten.__doc__ + "\n\n" + prewhiten.__doc__
oc.__doc__ = _native.oc.__doc__ + "\n\n" + oc.__doc__

__all__ = [
    "Series",
    "load",
    "from_table",
    "BatchRun",
    "BinResult",
    "Error",
    "PeriodResult",
    "SkippedRowsWarning",
    "batch_output",
    "batch_plan",
    "bin",
    "fit",
    "fold",
    "oc",
    "period",
    "prewhiten",
    "read_phased",
    "read_time_series",
    "usable_cpus",
]
