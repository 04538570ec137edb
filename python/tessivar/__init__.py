"""Phase-bin reduction of variable-star light curves.

The same computation as the tessivar window and tessivar-cli, bit for bit,
over numpy arrays.
"""

from ._native import Error, __version__, read_phased

__all__ = ["Error", "read_phased"]
