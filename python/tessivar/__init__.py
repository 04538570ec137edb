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
    bin,
    fit,
    fold,
    oc,
    period,
    prewhiten,
    read_phased,
    read_time_series,
)

__all__ = [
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
]
