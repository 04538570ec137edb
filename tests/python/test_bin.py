# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import concurrent.futures
import pickle

import numpy as np
import pytest

import tessivar

EXAMPLE_FILES = ["pulsating.dat", "eclipsing.dat", "contact.dat"]


@pytest.mark.parametrize("name", EXAMPLE_FILES)
@pytest.mark.parametrize("range_end", [1.0, 0.29, 2.0, 0.05, -1.0])
def test_listing_is_the_command_lines_bytes(examples, cli, name, range_end):
    phase, mag = tessivar.read_phased(examples / name)
    result = tessivar.bin(phase, mag, range_end=range_end)
    assert result.listing().encode() == cli("--range", repr(range_end), examples / name)

    # The arrays are the listing's numbers, bin for bin.
    lines = result.listing().split("\r\n")[:-1] if len(result) else []
    assert len(lines) == len(result) == max(int(np.floor(100 * range_end + 1e-9)) + 1, 0)
    for line, ph, m, n in zip(lines, result.phase, result.magnitude, result.count):
        assert line == ("" if n == 0 else f"{ph:.6f} {m:08.4f}")
        assert np.isnan(m) == (n == 0)


def window_statistics(phase, mag, centre):
    """Count, mean, sample deviation, min and max of one bin, the slow way."""
    leading = 0
    while leading < len(phase) and phase[leading] < 0.005:
        leading += 1
    all_phase = np.concatenate([phase, phase[:leading] + 1.0])
    all_mag = np.concatenate([mag, mag[:leading]])
    inside = all_mag[(all_phase > centre - 0.005) & (all_phase < centre + 0.005)]
    return inside


def test_statistics_are_those_of_each_bins_window():
    rng = np.random.default_rng(7)
    phase = np.concatenate([[0.001, 0.004], rng.uniform(0.0, 1.0, 300), [0.004]])
    mag = 12.0 + 0.3 * np.sin(2 * np.pi * phase) + rng.normal(0.0, 0.02, phase.size)
    result = tessivar.bin(phase, mag)
    assert result.observations == phase.size
    assert result.count[100] >= 2  # the leading copies reached bin 1.00, the last 0.004 did not
    for k in range(len(result)):
        inside = window_statistics(phase, mag, result.phase[k])
        assert result.count[k] == inside.size
        if inside.size == 0:
            assert np.isnan([result.magnitude[k], result.min[k], result.max[k]]).all()
            continue
        assert result.magnitude[k] == pytest.approx(inside.mean(), rel=1e-13)
        assert (result.min[k], result.max[k]) == (inside.min(), inside.max())
        if inside.size < 2:
            assert np.isnan(result.std_dev[k]) and np.isnan(result.std_error[k])
        else:
            assert result.std_dev[k] == pytest.approx(inside.std(ddof=1), rel=1e-10)
            assert result.std_error[k] == pytest.approx(
                inside.std(ddof=1) / np.sqrt(inside.size), rel=1e-10)


def test_no_observations_give_empty_bins():
    result = tessivar.bin([], [], range_end=0.02)
    assert result.listing() == "\r\n" * 3
    assert result.count.tolist() == [0, 0, 0]
    assert np.isnan(result.magnitude).all()
    assert result.phase.tolist() == [0.0, 0.01, 0.02]


def test_any_float_array_like_gives_the_same_bins():
    phase = np.array([0.002, 0.5, 0.998, 0.503])
    mag = np.array([10.0, 11.0, 12.0, 11.5])
    expected = tessivar.bin(phase, mag).listing()
    for p, m in [(phase.tolist(), mag.tolist()), (phase.astype(np.float32).astype(np.float64), mag),
                 (np.repeat(phase, 2)[::2], np.repeat(mag, 2)[::2]), (tuple(phase), mag)]:
        assert tessivar.bin(p, m).listing() == expected


@pytest.mark.parametrize(
    "phase, mag, kwargs, number, message",
    [
        ([0.1, 0.2], [12.0], {}, 3,
         "error 3: the observations do not pair up: 2 phases and 1 magnitudes"),
        ([0.1, np.nan], [12.0, 12.0], {}, 2,
         "error 2: observation 2: the phase nan is not a number"),
        ([0.1], [np.inf], {}, 2, "error 2: observation 1: the magnitude inf is not a number"),
        ([0.1], [12.0], {"range_end": 2.5}, 4,
         "error 4: the phase range ends at 2.5, past the last bin, 2.00"),
        (np.linspace(0.1, 0.9, 5001), np.full(5001, 12.0), {}, 4,
         "error 4: observation 5001: the data goes on after observation 5000, the most a run "
         "can take"),
        (np.full(1001, 0.5), np.full(1001, 12.0), {}, 4,
         "error 4: more than 1000 observations fall in the bin at phase 0.50, the most one bin "
         "can take"),
        ([0.1], [12.0], {"range_end": float("nan")}, None,
         "range_end must be a finite number, not nan"),
        ([0.1], [12.0], {"limits": "fast"}, None,
         "limits takes classic or none, not 'fast'"),
    ],
)
def test_bad_input_is_a_clear_error(phase, mag, kwargs, number, message):
    with pytest.raises(tessivar.Error) as raised:
        tessivar.bin(phase, mag, **kwargs)
    assert (raised.value.number, str(raised.value)) == (number, message)


def test_runs_in_threads_give_the_serial_results():
    rng = np.random.default_rng(3)
    inputs = [(rng.uniform(0, 1, 4000), rng.normal(12, 0.1, 4000)) for _ in range(8)]
    serial = [tessivar.bin(p, m, range_end=2.0).listing() for p, m in inputs]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        threaded = list(pool.map(lambda pm: tessivar.bin(*pm, range_end=2.0).listing(), inputs))
    assert threaded == serial
    assert tessivar.bin([0.5], [12.0])._gil_released


def test_results_and_errors_survive_pickling(examples):
    phase, mag = tessivar.read_phased(examples / "eclipsing.dat")
    result = tessivar.bin(phase, mag, range_end=1.5)
    back = pickle.loads(pickle.dumps(result))
    assert (back.listing(), back.csv()) == (result.listing(), result.csv())
    assert (back.observations, back.range_end, back.limits) == (result.observations, 1.5, "classic")
    for name in ["phase", "magnitude", "count", "std_dev", "std_error", "min", "max"]:
        a, b = getattr(result, name), getattr(back, name)
        assert a.dtype == b.dtype and np.array_equal(a, b, equal_nan=True), name
        assert not b.flags.writeable  # the arrays cannot drift from listing() and csv()

    with pytest.raises(tessivar.Error) as raised:
        tessivar.bin(phase, mag, range_end=2.5)
    error = pickle.loads(pickle.dumps(raised.value))
    assert (type(error), error.number, str(error)) == (tessivar.Error, 4, str(raised.value))


# Other bins: the command line's run of a time series with the same options,
# byte for byte, and the default the classic run.
@pytest.mark.parametrize(
    "kwargs, options",
    [
        ({"bin_width": 0.05}, ["--bin-width", "0.05"]),
        ({"bins": 40, "weighted": True}, ["--bins", "40", "--weighted"]),
        ({"bin_width": 0.01}, []),
        ({}, []),
    ],
)
def test_other_bins_are_the_command_lines(examples, cli, kwargs, options):
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tessivar.SkippedRowsWarning)
        star = tessivar.load(examples / "survey.csv")
    result = tessivar.bin(star, period=0.5672, band="V", range_end=1.0, **kwargs)
    expected = cli("--period", "0.5672", "--band", "V", *options, examples / "survey.csv")
    assert result.listing().encode() == expected
    fmt = cli("--period", "0.5672", "--band", "V", "--format", "csv", *options,
              examples / "survey.csv")
    assert result.csv().encode() == fmt
    if not kwargs or kwargs == {"bin_width": 0.01}:
        # The default is the classic run over the folded phases, bit for bit.
        v = star.select("V")
        classic = tessivar.bin(tessivar.fold(v.time, 0.5672), v.mag)
        assert result.listing() == classic.listing()
        assert np.array_equal(result.magnitude, classic.magnitude, equal_nan=True)


def test_weighted_bins_weigh_by_the_errors():
    phase = [0.1, 0.101, 0.5]
    mag = [10.0, 11.0, 12.0]
    err = [0.1, 0.2, 0.05]
    result = tessivar.bin(phase, mag, mag_err=err, bin_width=0.1, weighted=True)
    assert len(result) == 11 and result.count[1] == 2
    w = np.array([100.0, 25.0])
    assert result.magnitude[1] == pytest.approx((w * [10.0, 11.0]).sum() / w.sum(), rel=1e-15)
    assert result.std_error[1] == pytest.approx(1.0 / np.sqrt(w.sum()), rel=1e-15)
    assert result.std_error[5] == pytest.approx(0.05)
    plain = tessivar.bin(phase, mag, bin_width=0.1)
    assert plain.magnitude[1] == 10.5


@pytest.mark.parametrize(
    "kwargs, number, message",
    [
        ({"bin_width": 0.7}, None, "bin_width takes a phase width above 0, at most 0.5, not '0.7'"),
        ({"bin_width": 0.0}, None, "bin_width takes a phase width above 0, at most 0.5, not '0'"),
        ({"bins": 2.5}, None, "bins takes a whole number from 2 to 10000, not '2.5'"),
        ({"bins": 20, "bin_width": 0.05}, None, "give bin_width or bins, not both"),
        ({"weighted": True}, 2,
         "error 2: observation 1: a weighted mean needs a magnitude error above 0 on every "
         "observation"),
        ({"weighted": True, "mag_err": [0.1]}, 3,
         "error 3: the errors do not pair up: 2 magnitudes and 1 errors"),
        ({"bin_width": 0.05, "mag": [12.0, np.nan]}, 2,
         "error 2: observation 2: the magnitude nan is not a number"),
    ],
)
def test_bad_bin_options_are_the_command_lines_errors(kwargs, number, message):
    arguments = {"mag": [12.0, 12.5], **kwargs}
    with pytest.raises(tessivar.Error) as raised:
        tessivar.bin([0.1, 0.6], **arguments)
    assert (raised.value.number, str(raised.value)) == (number, message)


def test_batch_runs_take_the_bin_options(examples, cli):
    (run,) = tessivar.batch_plan([examples / "survey.csv"], period=0.5672, band="V")["runs"]
    with pytest.warns(tessivar.SkippedRowsWarning):
        text = tessivar.batch_output(run, bins=20, weighted=True)
    assert text == cli("--period", "0.5672", "--band", "V", "--bins", "20", "--weighted",
                       examples / "survey.csv")
    (phased,) = tessivar.batch_plan([examples / "pulsating.dat"])["runs"]
    with pytest.raises(tessivar.Error) as raised:
        tessivar.batch_output(phased, bin_width=0.05)
    assert str(raised.value) == ("bin_width bins a time series' run, which needs a period; a "
                                 "phased file's run keeps the classic bins")
    assert tessivar.batch_output(phased) == cli(examples / "pulsating.dat")


def test_a_large_grouped_table_plans_the_same_on_threads(tmp_path):
    # Over 2 MB, so that several threads read it in pieces.
    rows = ["name,jd,mag"] + [
        f"s{(i // 50) % 300},{2459000 + i * 0.01:.5f},{12 + (i % 37) / 100:.3f}"
        for i in range(120_000)
    ]
    table = tmp_path / "survey.csv"
    table.write_text("\n".join(rows) + "\n")
    one = tessivar.batch_plan([table], group_by="name", period=0.7, threads=1)["runs"]
    many = tessivar.batch_plan([table], group_by="name", period=0.7, threads=4)["runs"]
    assert [run.output for run in many] == [run.output for run in one]
    for a, b in zip(one, many):
        assert tessivar.batch_output(b, format="csv") == tessivar.batch_output(a, format="csv")
