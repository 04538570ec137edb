# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import errno
import pathlib

import numpy as np
import pytest

import tessivar


def test_read_phased_keeps_every_pair_as_read(fixtures, tmp_path):
    phase, mag = tessivar.read_phased(fixtures / "mixed.dat")
    assert phase.dtype == np.float64 and mag.dtype == np.float64
    assert phase.tolist() == [0.01, 0.011, 0.02, 0.03, 0.0301, -0.002]
    assert mag.tolist() == [12.5, 12.7, 13.0, 14.25, 14.5, 11.0]

    # The reader has no capacity of its own: more pairs than a classic run takes.
    rows = np.column_stack([np.linspace(0, 1, 6000, endpoint=False), np.full(6000, 11.5)])
    np.savetxt(tmp_path / "many.dat", rows)
    phase, mag = tessivar.read_phased(tmp_path / "many.dat")
    assert len(phase) == 6000 and np.array_equal(phase, rows[:, 0])


@pytest.mark.parametrize("path", ["str", "bytes", "path"])
def test_read_phased_takes_any_path_spelling(fixtures, path):
    file = fixtures / "three.dat"
    given = {"str": str(file), "bytes": bytes(file), "path": file}[path]
    phase, mag = tessivar.read_phased(given)
    assert phase.tolist() == [0.002, 0.5, 0.998] and mag.tolist() == [10.0, 11.0, 12.0]


@pytest.mark.parametrize(
    "content, number, message",
    [
        ("0.1 12\n0.2 12.1x\n", 2, 'error 2: {}, line 2: "12.1x" is not a number'),
        ("0.1,,12\n", 2, "error 2: {}, line 1: two commas in a row"),
        ("0.1 nan\n", 2, 'error 2: {}, line 1: "nan" is not a number'),
        ("0.1 12\n0.2\n", 3, "error 3: {}, line 2: the file ends in the middle of a pair: "
         "the last phase has no magnitude"),
    ],
)
def test_read_phased_reports_the_command_lines_errors(tmp_path, content, number, message):
    (tmp_path / "bad.dat").write_text(content)
    with pytest.raises(tessivar.Error) as raised:
        tessivar.read_phased(tmp_path / "bad.dat")
    assert str(raised.value) == message.format(f'data file "{tmp_path / "bad.dat"}"')
    assert raised.value.number == number
    assert isinstance(raised.value, ValueError)


def test_files_that_cannot_be_opened_are_os_errors(tmp_path):
    missing = tmp_path / "missing.dat"
    with pytest.raises(FileNotFoundError) as raised:
        tessivar.read_phased(missing)
    assert raised.value.errno == errno.ENOENT
    assert str(missing) in str(raised.value)
    with pytest.raises(IsADirectoryError):
        tessivar.read_phased(tmp_path)


def test_a_path_with_a_null_byte_opens_nothing(fixtures):
    # Cut at the NUL it would name three.dat, which exists.
    for read in [tessivar.read_phased, tessivar.read_time_series]:
        with pytest.raises(ValueError, match="embedded null byte"):
            read(str(fixtures / "three.dat") + "\0.csv")
