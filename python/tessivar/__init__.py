# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Phase-bin reduction of variable-star light curves.

The same computation as the tessivar window and tessivar-cli, bit for bit,
over numpy arrays.
"""

from ._native import BinResult, Error, __version__, bin, read_phased

__all__ = ["BinResult", "Error", "bin", "read_phased"]
