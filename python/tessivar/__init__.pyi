# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import os
from typing import Any, Literal, Sequence, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Floats = npt.ArrayLike
_Array = npt.NDArray[np.float64]

class Error(ValueError):
    """A fault of the input, with the command line's message ("error 4: ...")."""

    number: int | None
    """The command line's error number; None for faults only Python can make."""

class SkippedRowsWarning(UserWarning):
    """Rows of a time series were skipped: their magnitude is not a number."""

class BinResult:
    """The bins of one run, as bin() returns them: one element per bin.

    The arrays are read-only; a result pickles and comes back bit for bit.
    """

    @property
    def phase(self) -> _Array:
        """The bins' phases as the run computes them (0.01 accumulated)."""
    @property
    def magnitude(self) -> _Array:
        """Each bin's folded mean magnitude; NaN where the bin is empty."""
    @property
    def count(self) -> npt.NDArray[np.int64]:
        """Observations in each bin."""
    @property
    def std_dev(self) -> _Array:
        """Sample standard deviation (n - 1); NaN below two observations."""
    @property
    def std_error(self) -> _Array:
        """std_dev / sqrt(count); NaN below two observations."""
    @property
    def min(self) -> _Array:
        """Smallest magnitude in each bin; NaN where empty."""
    @property
    def max(self) -> _Array:
        """Largest magnitude in each bin; NaN where empty."""
    @property
    def observations(self) -> int:
        """Observations read (without the copies at phase + 1)."""
    @property
    def range_end(self) -> float: ...
    @property
    def limits(self) -> str: ...
    def listing(self) -> str:
        """The command line's bin listing, character for character (CR LF lines)."""
    def csv(self) -> str:
        """The command line's --format csv, character for character (LF lines)."""
    def __len__(self) -> int: ...

class PeriodResult:
    """The peaks of a period search, best first, as period() returns them.

    A result pickles and comes back bit for bit.
    """

    @property
    def period(self) -> _Array:
        """Periods of the peaks, days."""
    @property
    def frequency(self) -> _Array:
        """Their frequencies, cycles per day."""
    @property
    def power(self) -> _Array:
        """Their powers; larger is better."""
    @property
    def false_alarm(self) -> _Array:
        """The chance that noise alone makes each peak as high; NaN for pdm and string."""
    @property
    def uncertainty(self) -> _Array:
        """Each period's standard deviation, days; NaN for pdm and string."""
    @property
    def criterion(self) -> _Array:
        """The ranking's information criterion, lower is better; NaN where ranked by power."""
    @property
    def criterion_delta(self) -> _Array:
        """Each criterion less the first peak's."""
    @property
    def ranked_by(self) -> list[str]:
        """Why each peak stands where it does: power, criterion, kept or fundamental."""
    @property
    def periodogram(self) -> tuple[_Array, _Array] | None:
        """None, or (frequency, power) at every grid frequency when asked for."""
    @property
    def bands(self) -> list[str]:
        """The bands searched, in the order first met."""
    @property
    def weighted(self) -> bool:
        """Whether errors weighted the search."""
    def __len__(self) -> int: ...

class BatchRun:
    """One run of a batch, as batch_plan() plans it; picklable."""

    @property
    def input(self) -> str:
        """The file read (for an object of a grouped table: the table)."""
    @property
    def object(self) -> str: ...
    @property
    def band(self) -> str:
        """The periods table's band; empty for every band."""
    @property
    def output(self) -> str:
        """The output's file name, without a folder."""
    @property
    def grouped(self) -> bool:
        """Whether the run is one object of a grouped table."""
    @property
    def prefix(self) -> str:
        """What the run's messages start with, as the command line's do."""

def batch_plan(
    files: Sequence[_Path],
    *,
    periods: _Path | None = None,
    group_by: str | int | None = None,
    format: Literal["listing", "csv", "json"] = "listing",
    period: float | None = None,
    epoch: float | None = None,
    time: str | int | None = None,
    mag: str | int | None = None,
    band_column: str | int | None = None,
    band: str | None = None,
    delimiter: str | None = None,
    threads: int = 0,
) -> dict[str, Any]:
    """Plans a batch as tessivar-cli batch does: runs, skipped, failed, warnings."""

def usable_cpus() -> int:
    """The threads this process can keep busy: its affinity mask, within its CPU quota."""

def batch_output(
    run: BatchRun,
    *,
    range: str = "1.0",
    echo: bool = False,
    format: Literal["listing", "csv", "json"] = "listing",
    limits: Literal["classic", "none"] = "classic",
    directory: _Path | None = None,
    bin_width: float | None = None,
    bins: int | None = None,
    weighted: bool = False,
) -> bytes:
    """One batch run's output: the bytes tessivar-cli prints for it."""

class Series:
    """Observations with their origin, as load() returns them."""

    time: _Array
    mag: _Array
    mag_err: _Array | None
    band: npt.NDArray[np.str_] | None
    time_column: str | None
    mag_column: str | None
    mag_err_column: str | None
    band_column: str | None
    time_system: str
    from_flux: bool
    skipped_rows: int
    first_skipped_line: int
    clipped_lines: tuple[int, ...]
    offsets: tuple[dict[str, Any], ...]
    def __len__(self) -> int: ...
    def bands(self) -> list[str]: ...
    def select(self, band: str) -> Series: ...

def load(
    path: _Path,
    *,
    time: str | int | None = None,
    mag: str | int | None = None,
    mag_err: str | int | None = None,
    band_column: str | int | None = None,
    band: str | None = None,
    flux: str | int | None = None,
    flux_err: str | int | None = None,
    zero_point: float = 0.0,
    time_format: Literal["jd", "mjd", "rjd", "hjd", "bjd", "btjd", "bkjd"] | None = None,
    ra: str | float | None = None,
    dec: str | float | None = None,
    to_bjd: bool = False,
    decimal: Literal["point", "comma"] = "point",
    delimiter: str | None = None,
    exclude: _Path | Literal["auto"] | None = None,
    keep_flagged: bool = False,
    clip: float | None = None,
    offsets_by: str | int | None = None,
    period: float | None = None,
    epoch: float | None = None,
) -> Series:
    """Reads a time series with every column, as the command line reads it."""

def from_table(
    table: Any,
    *,
    time: str | int | None = None,
    mag: str | int | None = None,
    mag_err: str | int | None = None,
    band_column: str | int | None = None,
    band: str | None = None,
    flux: str | int | None = None,
    flux_err: str | int | None = None,
    zero_point: float = 0.0,
    keep_flagged: bool = False,
) -> Series:
    """A pandas DataFrame or an astropy Table or TimeSeries as a Series."""

def period(
    time: _Floats | Series | Any,
    mag: _Floats | None = None,
    mag_err: _Floats | None = None,
    band: Sequence[str] | None = None,
    method: Literal["ls", "pdm", "string"] = "ls",
    min_period: float | None = None,
    max_period: float | None = None,
    oversample: float = 10,
    top: int = 5,
    periodogram: bool = False,
    threads: int = 0,
    grid: Literal["exact", "fft", "auto"] = "auto",
    nterms: int | None = None,
    nterms_base: int | None = None,
    nterms_band: int | None = None,
    shape_penalty: float | None = None,
    band_penalty: float | None = None,
    unweighted: bool = False,
    at_period: float | None = None,
    window_function: bool = False,
) -> PeriodResult:
    """Searches a time series for periods; returns the best peaks."""

def fit(
    time: _Floats | Series | Any,
    mag: _Floats | None = None,
    mag_err: _Floats | None = None,
    *,
    band: str | None = None,
    period: float,
    epoch: float | None = None,
    nterms: int | None = None,
    refine: bool = False,
    clip: float | None = None,
    offsets_by: Sequence[Any] | None = None,
) -> Any:
    """A truncated Fourier series at one period, as a namespace of numbers and arrays."""

def prewhiten(
    time: _Floats | Series | Any,
    mag: _Floats | None = None,
    mag_err: _Floats | None = None,
    *,
    band: str | None = None,
    max_frequencies: int = 20,
    snr: float = 4,
    noise_window: float = 2,
    min_period: float | None = None,
    max_period: float | None = None,
    oversample: float = 10,
    threads: int = 0,
) -> Any:
    """The frequencies of a multi-periodic series, found and removed one by one."""

def oc(
    time: _Floats | Series | Any,
    mag: _Floats | None = None,
    mag_err: _Floats | None = None,
    *,
    band: str | None = None,
    period: float,
    epoch: float,
    extremum: Literal["max", "min"] = "max",
    method: Literal["auto", "cycle", "season", "kwee"] = "auto",
    nterms: int | None = None,
    min_points: int = 10,
    min_coverage: float = 0.5,
    season_gap: float = 60,
    kwee_width: float = 0.1,
) -> Any:
    """Times of maximum or minimum light, their O - C and the ephemerides fitted to it."""

def bin(
    phase: _Floats | Series | Any,
    mag: _Floats | None = None,
    range_end: float = 1.0,
    limits: Literal["classic", "none"] = "classic",
    *,
    mag_err: _Floats | None = None,
    bin_width: float | None = None,
    bins: int | None = None,
    weighted: bool = False,
    period: float | None = None,
    epoch: float | None = None,
    band: str | None = None,
) -> BinResult:
    """Reduces a phased light curve to one mean magnitude per 0.01 phase bin."""

def fold(
    time: _Floats | Series | Any, period: float, epoch: float | None = None, band: str | None = None
) -> _Array:
    """Phases of observation times: x - floor(x), x = (time - epoch) / period."""

def read_phased(path: _Path) -> tuple[_Array, _Array]:
    """Reads a phased data file; returns (phase, mag)."""

def read_time_series(
    path: _Path,
    time: str | int | None = None,
    mag: str | int | None = None,
    band: str | None = None,
    band_column: str | int | None = None,
    delimiter: str | None = None,
    keep_flagged: bool = False,
) -> tuple[_Array, _Array]:
    """Reads a time series (CSV with a header, or a '#'-commented table); returns (time, mag)."""
