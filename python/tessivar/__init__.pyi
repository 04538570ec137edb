import os
from typing import Union

import numpy as np
import numpy.typing as npt

__version__: str

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

class Error(ValueError):
    """A fault of the input, with the command line's message."""

    number: int | None

def read_phased(path: _Path) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """Reads a phased data file; returns (phase, mag)."""
