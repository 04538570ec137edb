# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Rows left out by an exclusions file: the same in Python and on the command
# line as in a file with those rows deleted by hand.
import numpy as np
import pytest

import tessivar

ROWS = [
    "JD,mag,err",
    "2459000.10,12.00,0.01",
    "2459000.35,12.50,0.01",
    "2459000.60,15.90,0.01",
    "2459000.85,12.60,0.01",
    "2459001.10,12.10,0.01",
    "2459001.35,12.45,0.01",
]


@pytest.fixture
def star(tmp_path):
    path = tmp_path / "star.csv"
    path.write_text("\n".join(ROWS) + "\n")
    return path


def test_a_listed_row_is_as_if_deleted(star, tmp_path, cli):
    exclude = tmp_path / "star.exclude"
    exclude.write_text("# the outlier, and a row by its time\nline 4\n2459001.35\n")
    cleaned = tmp_path / "cleaned.csv"
    cleaned.write_text("\n".join(ROWS[:3] + ROWS[4:6]) + "\n")

    s = tessivar.load(star, exclude=exclude)
    c = tessivar.load(cleaned)
    np.testing.assert_array_equal(s.time, c.time)
    np.testing.assert_array_equal(s.mag, c.mag)
    assert cli("fold", "--period", "0.5", "--exclude", str(exclude), str(star)) == cli(
        "fold", "--period", "0.5", str(cleaned))


def test_auto_reads_the_file_beside_the_series(star):
    assert len(tessivar.load(star, exclude="auto")) == 6
    (star.parent / "star.csv.exclude").write_text("line 4\n")
    assert 15.9 not in tessivar.load(star, exclude="auto").mag


def test_another_files_list_is_refused(star, tmp_path):
    other = tmp_path / "other.exclude"
    other.write_text("line 99\n")
    with pytest.raises(tessivar.Error, match="they are another file's"):
        tessivar.load(star, exclude=other)
