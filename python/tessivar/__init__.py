# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Phase-bin reduction of variable-star light curves.

The same computation as the tessivar window and tessivar-cli, bit for bit,
over numpy arrays.
"""

from ._native import (
    BinResult,
    Error,
    PeriodResult,
    SkippedRowsWarning,
    __version__,
    bin,
    fold,
    period,
    read_phased,
    read_time_series,
)

__all__ = [
    "BinResult",
    "Error",
    "PeriodResult",
    "SkippedRowsWarning",
    "bin",
    "fold",
    "period",
    "read_phased",
    "read_time_series",
]
