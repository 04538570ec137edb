# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import warnings

import numpy as np
import pytest

import tessivar

SURVEY_PERIOD = "0.5672"


@pytest.mark.parametrize(
    "options, kwargs",
    [
        (["--band", "V"], {"band": "V"}),
        (["--band", "B", "--epoch", "2459000.317"], {"band": "B", "epoch": 2459000.317}),
    ],
)
def test_fold_and_bin_give_the_command_lines_bytes(examples, cli, options, kwargs):
    survey = examples / "survey.csv"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tessivar.SkippedRowsWarning)
        time, mag = tessivar.read_time_series(survey, band=kwargs.get("band"))
    phase = tessivar.fold(time, float(SURVEY_PERIOD), epoch=kwargs.get("epoch"))
    args = ["--period", SURVEY_PERIOD, *options]
    for range_end in [1.0, 0.5]:
        result = tessivar.bin(phase, mag, range_end=range_end)
        assert result.listing().encode() == cli("--range", range_end, *args, survey)
        assert result.csv().encode() == cli("--range", range_end, "--format", "csv", *args, survey)

    # The fold command's shortest texts read back as exactly these doubles.
    folded = np.array([line.split() for line in cli("fold", *args, survey).decode().splitlines()],
                      dtype=float).reshape(-1, 2)
    assert np.array_equal(folded[:, 0], phase) and np.array_equal(folded[:, 1], mag)


def test_read_time_series_columns_delimiters_and_skipped_rows(tmp_path):
    path = tmp_path / "series.txt"
    path.write_text("# own photometry\n"
                    "2459000.1;V;12.0\n"
                    "2459000.2;V;<14.2\n"
                    "2459000.3;R;11.5\n"
                    "2459000.4;V;NA\n")
    with pytest.warns(tessivar.SkippedRowsWarning) as warned:
        time, mag = tessivar.read_time_series(path, time=1, mag=3, delimiter=";")
    assert time.tolist() == [2459000.1, 2459000.3] and mag.tolist() == [12.0, 11.5]
    assert str(warned[0].message) == ("skipped 2 rows whose magnitude is not a number "
                                      "(a fainter-than value, empty or NA), the first on line 3")
    assert warned[0].filename == __file__  # the caller's line, not the module's

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tessivar.SkippedRowsWarning)
        time, mag = tessivar.read_time_series(path, 1, 3, band="R", band_column=2)
    assert (time.tolist(), mag.tolist()) == ([2459000.3], [11.5])


def test_time_series_faults_are_the_command_lines(tmp_path, cli):
    path = tmp_path / "series.csv"
    path.write_text("jd,mag,band\n2459000.1,12.0,V\n2459000.2,12.1,V\n")
    with pytest.raises(tessivar.Error) as raised:
        tessivar.read_time_series(path, mag="vmag")
    with pytest.raises(AssertionError) as cli_failed:
        cli("--period", "1", "--mag", "vmag", path)
    assert f"tessivar-cli: {raised.value}" in str(cli_failed.value)
    assert raised.value.number is not None

    with pytest.raises(FileNotFoundError):
        tessivar.read_time_series(tmp_path / "missing.csv")


@pytest.mark.parametrize(
    "call, number, message",
    [
        (lambda: tessivar.fold([1.0], 0.0), None, "period takes a number of days above 0, not '0'"),
        (lambda: tessivar.fold([1.0], float("inf")), None,
         "period takes a number of days above 0, not 'inf'"),
        (lambda: tessivar.fold([1.0, np.nan], 1.0), None,
         "time[1] is nan: every time must be finite and near enough the epoch to fold"),
        (lambda: tessivar.fold([1.0], 1.0, epoch=np.nan), None,
         "epoch takes a time (a number), not 'nan'"),
        (lambda: tessivar.read_time_series("x.csv", delimiter="|"), None,
         "delimiter takes comma, semicolon, tab or space, not '|'"),
        (lambda: tessivar.read_time_series("x.csv", time=0), None,
         "time is a 1-based column number, not 0"),
        (lambda: tessivar.read_time_series("x.csv", time=10**30), None,
         "time is a 1-based column number, not 1000000000000000000000000000000"),
        (lambda: tessivar.read_time_series("x.csv", mag=-(2**70)), None,
         "mag is a 1-based column number, not -1180591620717411303424"),
        (lambda: tessivar.read_time_series("x.csv", band=3), None,
         "band must be a str or bytes, not int"),
    ],
)
def test_bad_fold_and_reader_arguments_are_clear_errors(call, number, message):
    with pytest.raises(tessivar.Error) as raised:
        call()
    assert (raised.value.number, str(raised.value)) == (number, message)


def test_fold_formula():
    phase = tessivar.fold([10.0, 10.25, 9.75, 12.0, 10.0 - 1e-17], 1.0, epoch=10.0)
    assert phase.tolist() == [0.0, 0.25, 0.75, 0.0, 0.0]
    assert tessivar.fold([5.0, 5.5], 2.0).tolist() == [0.0, 0.25]  # epoch: the first time
    assert tessivar.fold([], 1.0).tolist() == []
