# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import numpy as np
import pytest

import tessivar
from tessivar import _native


def test_contiguous_float64_is_read_in_place():
    a = np.linspace(0.0, 1.0, 101)
    assert _native._input_address(a) == a.ctypes.data
    assert _native._input_address(a[10:]) == a[10:].ctypes.data  # an offset view is still contiguous
    readonly = a.copy()
    readonly.flags.writeable = False
    assert _native._input_address(readonly) == readonly.ctypes.data


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda a: a[::2], id="strided view"),
        pytest.param(lambda a: a.astype(np.float32), id="float32"),
        pytest.param(lambda a: a.astype(">f8"), id="big-endian float64"),
        pytest.param(lambda a: a.tolist(), id="list"),
    ],
)
def test_other_inputs_are_converted(make):
    a = np.linspace(0.0, 1.0, 101)
    given = make(a)
    address = _native._input_address(given)
    if isinstance(given, np.ndarray):
        assert address != given.ctypes.data


@pytest.mark.parametrize(
    "value, message",
    [
        ([[0.1, 0.2]], "array must be one-dimensional, not of shape (1, 2)"),
        (0.5, "array must be one-dimensional, not of shape ()"),
        (["0.1"], "array must hold real numbers, not <U3"),
        ([1j], "array must hold real numbers, not complex128"),
        ([True, False], "array must hold real numbers, not bool"),
        (np.array([0.1, "x"], dtype=object),
         "array is not an array of numbers: could not convert string to float: 'x'"),
        (np.ma.array([0.1, 0.2], mask=[False, True]),
         "array has masked values: pass only the observations, e.g. array.compressed(), "
         "or fill them first"),
    ],
)
def test_unusable_arrays_are_clear_errors(value, message):
    with pytest.raises(tessivar.Error) as raised:
        _native._input_address(value)
    assert str(raised.value) == message
    assert raised.value.number is None
