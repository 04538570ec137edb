# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""A time series with every column it gives, and the tables it can come from.

tessivar.load() reads a file as the command line reads it; a pandas DataFrame
or an astropy Table (or TimeSeries) gives its columns by the same rules. The
period search, the fold and the binning take any of them.
"""

from __future__ import annotations

import re
import warnings
from dataclasses import dataclass
from typing import Any, Optional

import numpy as np

from . import _native

TIME_NAMES = ("time", "t", "jd", "hjd", "bjd", "mjd", "bjd_tdb", "hjd_utc", "btjd", "bkjd", "rjd")
MAG_NAMES = ("mag", "magnitude", "vmag")
MAG_ERR_NAMES = ("magerr", "mag_err", "err", "uncertainty")
BAND_NAMES = ("band", "filter", "passband", "filtercode")


@dataclass(frozen=True)
class Series:
    """Observations with their origin: what tessivar.load() returns.

    time, mag: float64 arrays; mag_err: float64 array (NaN where a row has
    none) or None; band: an array of str, or None without a band column.
    The columns chosen are named by their header names; time_system says what
    the times count ("JD (UTC)", "BTJD = BJD_TDB - 2457000", "unknown").
    clipped_lines: the lines of the rows load(clip=) left out; offsets: with
    load(offsets_by=), each group's zero point as a dict (group, band,
    offset, error, rows, reference), already taken off mag.
    """

    time: np.ndarray
    mag: np.ndarray
    mag_err: Optional[np.ndarray]
    band: Optional[np.ndarray]
    time_column: Optional[str]
    mag_column: Optional[str]
    mag_err_column: Optional[str]
    band_column: Optional[str]
    time_system: str
    from_flux: bool = False
    skipped_rows: int = 0
    first_skipped_line: int = 0
    clipped_lines: tuple = ()
    offsets: tuple = ()

    def __len__(self) -> int:
        return len(self.time)

    def bands(self) -> list[str]:
        """The bands present, in the order first met."""
        if self.band is None:
            return []
        return list(dict.fromkeys(self.band.tolist()))

    def select(self, band: str) -> "Series":
        """The rows of one band."""
        if self.band is None:
            raise _native.Error(f'keeping only band "{band}" needs a band column')
        keep = self.band == band
        if not keep.any():
            present = ", ".join(f'"{b}"' for b in self.bands())
            raise _native.Error(f'no row has band "{band}" (the bands present are {present})')
        return Series(
            self.time[keep], self.mag[keep],
            None if self.mag_err is None else self.mag_err[keep], self.band[keep],
            self.time_column, self.mag_column, self.mag_err_column, self.band_column,
            self.time_system, self.from_flux, self.skipped_rows, self.first_skipped_line,
            self.clipped_lines, self.offsets,
        )


def load(path, *, time=None, mag=None, mag_err=None, band_column=None, band=None, flux=None,
         flux_err=None, zero_point=0.0, time_format=None, ra=None, dec=None, to_bjd=False,
         decimal="point", delimiter=None, exclude=None, keep_flagged=False, quality=None,
         detrend=None, detrend_filter="biweight", detrend_poly=None, clip=None, offsets_by=None,
         period=None, epoch=None) -> Series:
    """Reads a time series with every column: the command line's reader and options.

    time, mag, mag_err, band_column, flux, flux_err: a column's header name
    (case-insensitive) or 1-based number; the defaults are the command line's.
    band: keep only this band. flux: magnitudes from this flux column,
    zero_point - 2.5 log10(flux) (0: instrumental magnitudes). time_format:
    jd, mjd, rjd, hjd, bjd, btjd or bkjd (default: the time column's name).
    to_bjd with ra and dec (degrees or sexagesimal text): the times become
    BJD_TDB. decimal: "point" or "comma". exclude: a file of rows to leave
    out ("line N" or a time, one a line), or "auto" for the series' own
    PATH.exclude where the window saved one. keep_flagged: keep the rows
    whose quality flag (a column named quality or ending in _quality) is not
    0. A FITS light curve (.fits, .fits.gz) is read by its header: TIME in
    BJD_TDB, PDCSAP_FLUX unless flux says otherwise; quality: the QUALITY
    flags whose rows are skipped, "none", "default", "hard", "any" or a bit
    mask (default "default"). detrend: a running filter of that many days
    taken out of each band, per continuous segment (detrend_filter
    "biweight" or "median"); detrend_poly: a polynomial of that degree per
    segment. clip: leave out, iterated, the rows more than clip times the rms
    from the model: a Fourier series at period (epoch its phase zero), or
    without one a running median of 15 rows in time. offsets_by: the column
    naming each row's group (observer, camera, field); one zero point a group
    is fitted with the Fourier series at period and taken off, the group of
    most rows the reference; each band on its own. Skipped rows give a
    SkippedRowsWarning. Every band's rows are kept, each row with its band.
    """
    d = _native._load_columns(
        path, time=time, mag=mag, mag_err=mag_err, band_column=band_column, band=band,
        flux=flux, flux_err=flux_err, zero_point=zero_point, time_format=time_format,
        ra=None if ra is None else str(ra), dec=None if dec is None else str(dec),
        to_bjd=to_bjd, decimal=decimal, delimiter=delimiter, exclude=exclude,
        keep_flagged=keep_flagged, quality=None if quality is None else str(quality),
        detrend=None if detrend is None else float(detrend), detrend_filter=detrend_filter,
        detrend_poly=detrend_poly, clip=clip, offsets_by=offsets_by, period=period, epoch=epoch,
    )
    for warning in (d["skipped_warning"], d["flagged_warning"]):
        if warning:
            warnings.warn(warning, _native.SkippedRowsWarning, stacklevel=2)
    return Series(
        d["time"], d["mag"], d["mag_err"],
        None if d["band"] is None else np.array(d["band"], dtype=str),
        d["time_column"], d["mag_column"], d["mag_err_column"], d["band_column"],
        d["time_system"], d["from_flux"], d["skipped_count"], d["first_skipped_line"],
        tuple(d["clipped_lines"]), tuple(d["offsets"]),
    )


def _column_names(table) -> list[str]:
    if hasattr(table, "colnames"):  # astropy
        return list(table.colnames)
    return [str(c) for c in table.columns]  # pandas


def _find(names, wanted, defaults, what, fallback=None):
    if wanted is not None:
        if isinstance(wanted, int) and not isinstance(wanted, bool):
            if not 1 <= wanted <= len(names):
                raise _native.Error(f"the {what} column is {wanted}, but the table has "
                                    f"{len(names)} columns")
            return names[wanted - 1]
        for n in names:
            if n.strip().lower() == str(wanted).strip().lower():
                return n
        raise _native.Error(f'no column named "{wanted}" for the {what} (the table has '
                            + ", ".join(f'"{n}"' for n in names) + ")")
    for n in names:
        if n.strip().lower() in defaults:
            return n
    if fallback is not None and fallback <= len(names):
        return names[fallback - 1]
    return None


def _floats(column) -> np.ndarray:
    """A column as float64, NaN for what is not a number (masked, "<14.2", empty)."""
    if hasattr(column, "jd") and hasattr(column, "scale"):  # an astropy Time
        return np.asarray(column.jd, dtype=float)
    if hasattr(column, "filled"):  # a masked astropy column
        column = column.filled(np.nan) if column.dtype.kind in "fc" else column
    values = np.asarray(column)
    if values.dtype.kind in "fiu":
        return values.astype(float)
    out = np.empty(len(values))
    for i, v in enumerate(values.tolist()):
        try:
            out[i] = float(v)
        except (TypeError, ValueError):
            out[i] = np.nan
    return out


# Words of a unit astropy does not parse (a FITS export's "BJD - 2457000,
# days") that still say what its values count.
_DAY_WORDS = {"d", "day", "days", "jd", "hjd", "bjd", "mjd", "rjd", "btjd", "bkjd"}
_MAG_WORDS = {"mag": 1.0, "mags": 1.0, "magnitude": 1.0, "magnitudes": 1.0, "mmag": 1e-3}


def _unit_of(column):
    """An astropy column's or quantity's unit; None without one (and for pandas)."""
    if not (type(column).__module__ or "").startswith("astropy"):
        return None
    unit = getattr(column, "unit", None)
    if unit is None:
        return None
    import astropy.units as u
    return None if unit == u.dimensionless_unscaled else unit


def _words(unit) -> set:
    return set(re.findall(r"[a-z]+", str(unit).lower()))


def _is_flux_unit(unit) -> bool:
    import astropy.units as u
    fluxes = (u.Jy, u.erg / u.s / u.cm**2 / u.AA, u.W / u.m**2, u.ct / u.s, u.electron / u.s,
              u.ct, u.electron, u.photon / u.s / u.cm**2, u.photon / u.s / u.cm**2 / u.AA,
              u.dimensionless_unscaled)
    return any(unit.is_equivalent(f) for f in fluxes)


def _in_days(name, column, values):
    """A time column's values in days, as its astropy unit says; refused when the
    unit is not one of time."""
    unit = _unit_of(column)
    if unit is None:
        return values
    import astropy.units as u
    if isinstance(unit, u.UnrecognizedUnit):
        if _words(unit) & _DAY_WORDS:
            return values
    elif unit.is_equivalent(u.day):
        return values if unit == u.day else (values * unit).to_value(u.day)
    raise _native.Error(f'the time column "{name}" is in {unit}, not a unit of time: give it '
                        "one (days, hours, seconds) or none, which is read as days")


def _in_mag(name, column, values, what):
    """A magnitude (or its error) column's values in magnitudes, as its astropy
    unit says (mmag to mag); a flux unit names the flux conversion, any other
    unit is refused."""
    unit = _unit_of(column)
    if unit is None:
        return values
    import astropy.units as u
    if isinstance(unit, u.UnrecognizedUnit):
        words = _words(unit)
        for word, scale in _MAG_WORDS.items():
            if word in words:
                return values * scale if scale != 1.0 else values
    else:
        base = getattr(unit, "function_unit", None) or unit  # mag(AB): a magnitude
        if base.is_equivalent(u.mag) and base.to(u.mag) > 0:
            return values if base == u.mag else values * base.to(u.mag)
        if _is_flux_unit(unit):
            raise _native.Error(
                f'the {what} column "{name}" is in {unit}, a flux, not a magnitude: convert a '
                "flux column to magnitudes (flux=, zero_point=), or choose the magnitude column")
    raise _native.Error(f'the {what} column "{name}" is in {unit}, neither a magnitude nor a '
                        "flux")


def _flux_units(name, column, e_name, e_column, e):
    """A flux error in its flux's unit; a flux column whose unit is no flux is refused."""
    unit, e_unit = _unit_of(column), None if e_column is None else _unit_of(e_column)
    if unit is None and e_unit is None:
        return e
    import astropy.units as u
    if unit is not None and not isinstance(unit, u.UnrecognizedUnit) and not _is_flux_unit(unit):
        raise _native.Error(f'the flux column "{name}" is in {unit}, not a unit of flux')
    if (unit is None or e_unit is None or isinstance(unit, u.UnrecognizedUnit)
            or isinstance(e_unit, u.UnrecognizedUnit) or e_unit == unit):
        return e
    if not e_unit.is_equivalent(unit):
        raise _native.Error(f'the flux error column "{e_name}" is in {e_unit}, which is not a '
                            f'unit of the flux column "{name}" ({unit})')
    return (e * e_unit).to_value(unit)


def from_table(table, *, time=None, mag=None, mag_err=None, band_column=None, band=None,
               flux=None, flux_err=None, zero_point=0.0, keep_flagged=False) -> Series:
    """A pandas DataFrame or an astropy Table or TimeSeries as a Series, its
    columns chosen by the rules of the file reader: by name, else the time
    first and the magnitude second (of a table of two or three columns); a
    flux never taken for a magnitude; rows whose quality flag is not 0 left
    out unless keep_flagged. The units of an astropy table's columns count:
    times become days, mmag magnitudes; a unit that is neither is refused."""
    names = _column_names(table)
    t_name = _find(names, time, TIME_NAMES, "time", fallback=1)
    if flux is not None:
        if mag is not None:
            raise _native.Error("a magnitude column and a flux column are both chosen: "
                                "choose one of them")
        m_name = _find(names, flux, (), "flux")
        stem = m_name.strip().lower()
        e_name = _find(names, flux_err, (stem + "_err", stem + "_error", "flux_err"),
                       "flux error")
    else:
        m_name = _find(names, mag, MAG_NAMES, "magnitude", fallback=2)
        if mag is None and m_name is not None and "flux" in m_name.lower():
            raise _native.Error(
                f'no column is named mag, magnitude or vmag, and the column "{m_name}" holds a '
                "flux, not a magnitude: convert a flux column to magnitudes (flux=, zero_point=), "
                "or choose the magnitude column")
        # Of two or three columns the second is the magnitude; of more, a guess.
        if mag is None and len(names) > 3 and _find(names, None, MAG_NAMES, "magnitude") is None:
            raise _native.Error(
                f"no column is named mag, magnitude or vmag, and the table has {len(names)} "
                "columns (" + ", ".join(f'"{n}"' for n in names) + "): choose the magnitude "
                "column (mag=...) or convert a flux column to magnitudes (flux=...)")
        e_name = _find(names, mag_err, MAG_ERR_NAMES, "magnitude error")
    b_name = _find(names, band_column, BAND_NAMES, "band")
    if t_name is None or m_name is None or t_name == m_name:
        raise _native.Error("the table needs a time column and a magnitude column")
    t = _in_days(t_name, table[t_name], _floats(table[t_name]))
    m = _floats(table[m_name])
    e = None if e_name is None else _floats(table[e_name])
    if flux is not None:
        e = _flux_units(m_name, table[m_name], e_name,
                        None if e_name is None else table[e_name], e)
        m, e = _native._flux_to_mag(m, e, zero_point)
    else:
        m = _in_mag(m_name, table[m_name], m, "magnitude")
        e = None if e is None else _in_mag(e_name, table[e_name], e, "magnitude error")
    b = None if b_name is None else np.array([str(x) for x in np.asarray(table[b_name]).tolist()])
    in_band = np.ones(len(m), dtype=bool)
    if band is not None:
        if b is None:
            raise _native.Error(f'keeping only band "{band}" needs a band column')
        in_band = b == band
    flagged, q_name = _flagged(table, names, len(m), keep_flagged)
    # As the file reader counts them: a flagged row without a time is a flagged
    # row; one without a magnitude is counted with those.
    flagged_out = in_band & flagged & (np.isnan(t) | ~np.isnan(m))
    keep = in_band & ~np.isnan(m) & ~flagged
    if np.isnan(t[keep]).any():
        raise _native.Error(f'a time in the column "{t_name}" is not a number')
    skipped = int((in_band & np.isnan(m) & ~flagged_out).sum())
    if skipped:
        warnings.warn(f"skipped {skipped} row{'s' if skipped != 1 else ''} without a magnitude",
                      _native.SkippedRowsWarning, stacklevel=3)
    n_flagged = int(flagged_out.sum())
    if n_flagged:
        warnings.warn(f"skipped {n_flagged} row{'s' if n_flagged != 1 else ''} whose quality flag "
                      f'in the column "{q_name}" is not 0 (keep_flagged=True keeps them)',
                      _native.SkippedRowsWarning, stacklevel=3)
    time_column = table[t_name]
    system = (f"JD ({time_column.scale.upper()})" if hasattr(time_column, "scale")
              else _time_system_of(t_name))
    return Series(
        t[keep], m[keep], None if e is None else e[keep], None if b is None else b[keep],
        t_name, m_name, e_name, b_name, system, flux is not None, skipped, 0,
    )


def _flagged(table, names, n, keep_flagged):
    """Rows whose quality flag (a column named quality or ending in _quality)
    is not 0, and that column's name; none flagged without one."""
    if keep_flagged:
        return np.zeros(n, dtype=bool), None
    for name in names:
        key = name.strip().lower()
        if key == "quality" or key.endswith("_quality"):
            column = table[name]
            values = np.asarray(column.filled(0) if hasattr(column, "filled") else column)
            if values.dtype.kind not in "biuf":
                raise _native.Error(f'the quality flags in the column "{name}" are not numbers '
                                    "(0 for a good row); keep_flagged=True reads the rows "
                                    "without their flags")
            values = values.astype(float)
            return ~np.isnan(values) & (values != 0), name
    return np.zeros(n, dtype=bool), None


def _time_system_of(name: str) -> str:
    labels = {
        "jd": "JD (UTC)", "mjd": "MJD = JD - 2400000.5 (UTC)", "rjd": "RJD = JD - 2400000 (UTC)",
        "hjd": "HJD (UTC)", "hjd_utc": "HJD (UTC)", "bjd": "BJD_TDB", "bjd_tdb": "BJD_TDB",
        "btjd": "BTJD = BJD_TDB - 2457000", "bkjd": "BKJD = BJD_TDB - 2454833",
    }
    return labels.get(name.strip().lower(), "unknown")


def as_series(data: Any) -> Optional[Series]:
    """data as a Series when it is one or a table; None for plain arrays."""
    if isinstance(data, Series):
        return data
    module = type(data).__module__ or ""
    if module.startswith("pandas") and hasattr(data, "columns"):
        return from_table(data)
    if module.startswith("astropy") and hasattr(data, "colnames"):
        return from_table(data)
    return None


def one_band(series: Series, band: Optional[str]) -> Series:
    """The series of one band: the one chosen, or the only one there is."""
    if band is not None:
        return series.select(band)
    present = series.bands()
    if len(present) > 1:
        counts = ", ".join(f'"{b}" ({int((series.band == b).sum())} rows)' for b in present)
        raise _native.Error(
            f"the time series holds {len(present)} bands, {counts}: choose one band (band=...), "
            "or take every band on its own; one curve of them all would mix their magnitudes")
    return series
