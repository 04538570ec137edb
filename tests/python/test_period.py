# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import csv
import io
import json
import os
import pickle
import subprocess

import numpy as np
import pytest

import tessivar


def columns(path):
    """time, mag, magerr and filter of a fixture, read by Python's csv and float()."""
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return (np.array([float(r["time"]) for r in rows]), np.array([float(r["mag"]) for r in rows]),
            np.array([float(r["magerr"]) for r in rows]), [r["filter"] for r in rows])


def csv_rows(text, periodogram=False):
    lines = text.decode().split("\n")
    header = "period,frequency,power" + (
        "" if periodogram else ",false_alarm,uncertainty,criterion,criterion_delta,ranked_by")
    assert lines[0] == header and lines[-1] == ""
    # the numbers; ranked_by is a word
    width = header.count(",") + (1 if periodogram else 0)
    rows = [tuple(float(v) if v else np.nan for v in line.split(",")[:width])
            for line in lines[1:-1]]
    assert all(len(r) == width for r in rows)
    return np.array(rows).reshape(-1, width)


@pytest.mark.parametrize("args, band, method, model", [
    (["--all-bands"], None, "ls", {}),
    (["--band", "g"], "g", "ls", {}),
    (["--band", "g", "--nterms", "1"], "g", "ls", dict(nterms=1)),
    (["--all-bands", "--nterms-base", "2", "--nterms-band", "0", "--shape-penalty", "0.5"], None,
     "ls", dict(nterms_base=2, nterms_band=0, shape_penalty=0.5)),
    (["--band", "r", "--method", "pdm"], "r", "pdm", {}),
    (["--all-bands", "--min-period", "0.3", "--max-period", "2", "--oversample", "4"], None, "ls",
     {}),
])
def test_the_function_gives_the_command_lines_peaks(fixtures, cli, args, band, method, model):
    t, m, e, f = columns(fixtures / "pulsator_gr.csv")
    keep = [b == band for b in f] if band else [True] * len(f)
    grid = {}
    if "--min-period" in args:
        grid = dict(min_period=0.3, max_period=2.0, oversample=4)
    result = tessivar.period(t[keep], m[keep], e[keep], band=None if band else f,
                             method=method, top=3, **grid, **model)
    rows = csv_rows(cli("period", "--top", "3", *args, fixtures / "pulsator_gr.csv"))
    assert len(result) == len(rows) == 3
    np.testing.assert_array_equal(result.period, rows[:, 0])
    np.testing.assert_array_equal(result.frequency, rows[:, 1])
    np.testing.assert_array_equal(result.power, rows[:, 2])
    np.testing.assert_array_equal(result.false_alarm, rows[:, 3])
    np.testing.assert_array_equal(result.uncertainty, rows[:, 4])
    if method == "pdm":
        assert np.isnan(result.false_alarm).all() and np.isnan(result.uncertainty).all()
    else:
        assert ((result.false_alarm >= 0) & (result.false_alarm <= 1)).all()
        assert (result.uncertainty > 0).all() and (result.uncertainty < 1e-2 * result.period).all()
    np.testing.assert_array_equal(result.criterion, rows[:, 5])
    np.testing.assert_array_equal(result.criterion_delta, rows[:, 6])
    if method == "pdm" or model.get("nterms") == 1:
        assert list(np.argsort(-result.power, kind="stable")) == [0, 1, 2]
        assert result.ranked_by == ["power"] * 3 and np.isnan(result.criterion).all()
    else:
        # the first by the criterion, the others after it by theirs
        assert result.criterion_delta[0] == 0 and result.ranked_by[0] != "power"
        assert (np.diff(result.criterion[1:]) >= 0).all()
    assert result.weighted and result.bands == ([""] if band else ["r", "g"])


def test_json_and_the_periodogram(fixtures, cli):
    path = fixtures / "pulsator_gr.csv"
    document = json.loads(cli("period", "--all-bands", "--format", "json", path))
    assert list(document)[:4] == ["file", "method", "bands", "weighted"]
    assert list(document)[-1] == "peaks"
    assert document["method"] == "ls" and document["bands"] == ["r", "g"]
    # Where the observations came from.
    assert document["band_column"] == "filter" and document["skipped_rows"] == 0
    assert document["observations"] == len(columns(path)[0]) and document["errors_filled"] == []
    assert len(document["peaks"]) == 5
    assert all(list(p) == ["period", "frequency", "power", "false_alarm", "uncertainty",
                           "criterion", "criterion_delta", "ranked_by"]
               for p in document["peaks"])
    # The published period of the fixture's star is 0.6131 d.
    assert abs(document["peaks"][0]["period"] - 0.6131) < 0.6131 * 1e-3

    t, m, e, f = columns(path)
    whole = csv_rows(cli("period", "--all-bands", "--periodogram", path), periodogram=True)
    result = tessivar.period(t, m, e, band=f, periodogram=True)
    frequency, power = result.periodogram
    np.testing.assert_array_equal(whole[:, 1], frequency)
    np.testing.assert_array_equal(whole[:, 2], power)
    np.testing.assert_array_equal(whole[:, 0], 1 / frequency)
    step = np.diff(frequency)
    baseline = t.max() - t.min()
    np.testing.assert_allclose(step, 1 / (10 * baseline), rtol=1e-9)
    assert frequency[0] == pytest.approx(2 / baseline) and frequency[-1] <= 20
    document = json.loads(cli("period", "--all-bands", "--periodogram", "--format", "json", path))
    assert len(document["periodogram"]) == len(frequency)


def test_the_grid_paths_give_the_same_peaks(fixtures):
    t, m, e, f = columns(fixtures / "pulsator_gr.csv")
    # The sinusoid's grid: the one the FFT path computes.
    exact = tessivar.period(t, m, e, band=f, grid="exact", periodogram=True, nterms=1)
    fft = tessivar.period(t, m, e, band=f, grid="fft", periodogram=True, nterms=1)
    np.testing.assert_array_equal(exact.frequency, fft.frequency)
    np.testing.assert_array_equal(exact.power, fft.power)
    # The sweep is single precision (within 1e-6); the sums by FFT are within 1e-9.
    np.testing.assert_allclose(exact.periodogram[1], fft.periodogram[1], rtol=0, atol=2e-6)


def test_errors_are_the_command_lines(fixtures):
    program = os.environ.get("TESSIVAR_CLI")
    if not program:
        pytest.skip("TESSIVAR_CLI names no command line to compare with")
    t, m, e, f = columns(fixtures / "pulsator_gr.csv")
    done = subprocess.run([program, "period", "--band", "g", "--min-period", "1e-6",
                           fixtures / "pulsator_gr.csv"], capture_output=True)
    g = [b == "g" for b in f]
    with pytest.raises(tessivar.Error) as caught:
        tessivar.period(t[g], m[g], e[g], min_period=1e-6)
    assert done.stderr.decode() == f"tessivar-cli: {caught.value}\n"
    assert caught.value.number == 6

    bad = [
        (dict(time=t[:3], mag=m[:3]), "error 6: the time series has 3 observations, but a period "
                                      "search needs at least 4"),
        (dict(time=t, mag=m, mag_err=np.where(np.arange(len(t)) == 7, 0.0, e)),
         "error 6: mag_err[7]: the magnitude error 0 is not a positive finite number"),
        (dict(time=t, mag=m, band=f[:5]), "band has 5 names for 60 observations"),
        (dict(time=t, mag=m, method="bayes"), "method takes ls, pdm, string or bls, not 'bayes'"),
        (dict(time=t, mag=m, top=0), "top must be at least 1, not 0"),
        (dict(time=t, mag=m, grid="fast"), "grid takes exact, fft or auto, not 'fast'"),
        (dict(time=t, mag=m, min_period=-1.0), "min_period takes a number of days above 0, "
                                               "not '-1'"),
        (dict(time=t, mag=m, nterms=2, nterms_base=3), "error 6: nterms gives each band harmonics"
         " of its own, nterms_base and nterms_band a shape the bands share: choose one or the"
         " other"),
        (dict(time=t, mag=m, nterms=0), "error 6: nterms must be a whole number from 1 to 10,"
                                        " not 0"),
        (dict(time=t, mag=m, method="pdm", grid="fft"), "error 6: phase dispersion has no FFT"
                                                         " path: choose the exact grid or let it"
                                                         " choose"),
    ]
    for arguments, message in bad:
        with pytest.raises(tessivar.Error) as caught:
            tessivar.period(**arguments)
        assert str(caught.value) == message


def test_the_search_runs_without_the_gil():
    import threading

    rng = np.random.default_rng(5)
    t = np.sort(rng.uniform(0, 3000, 400))
    m = 12 + 0.3 * np.sin(2 * np.pi * t / 0.537) + rng.normal(0, 0.02, t.size)
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        result = tessivar.period(t, m, threads=1)
    finally:
        stop.set()
        ticker.join()
    assert abs(result.period[0] - 0.537) < 1e-3
    assert len(ticks) > 5  # the other thread ran while the search did


def test_band_names_are_taken_as_bytes():
    rng = np.random.default_rng(8)
    t = np.sort(rng.uniform(0, 30, 80))
    m = 12 + 0.3 * np.sin(2 * np.pi * t / 0.61) + rng.normal(0, 0.01, t.size)
    as_text = tessivar.period(t, m, band=["g", "r"] * 40)
    # bytes name the same bands as their text, not "b'g'"; bytes that are
    # not UTF-8 come back as os.fsdecode() spells them.
    as_bytes = tessivar.period(t, m, band=[b"g", b"r"] * 40)
    assert as_bytes.bands == as_text.bands == ["g", "r"]
    assert as_bytes.period.tolist() == as_text.period.tolist()
    latin = tessivar.period(t, m, band=[b"caf\xe9", b"r"] * 40)
    assert latin.bands == [os.fsdecode(b"caf\xe9"), "r"]
    assert tessivar.period(t, m, band=[latin.bands[0], "r"] * 40).bands == latin.bands


@pytest.mark.parametrize("options", [dict(), dict(periodogram=True, method="pdm")])
def test_a_result_survives_pickling(options):
    # What a Dask or multiprocessing worker sends back: every array bit for
    # bit, the bands (a name that is not UTF-8 too) and the weighting.
    rng = np.random.default_rng(3)
    t = np.sort(rng.uniform(0, 30, 120))
    m = 12 + 0.3 * np.sin(2 * np.pi * t / 0.43) + rng.normal(0, 0.01, t.size)
    result = tessivar.period(t, m, np.full(t.size, 0.01), band=[b"caf\xe9", b"V"] * 60,
                             **options)
    back = pickle.loads(pickle.dumps(result))
    assert type(back) is tessivar.PeriodResult
    for name in ["period", "frequency", "power", "false_alarm", "uncertainty"]:
        a, b = getattr(result, name), getattr(back, name)
        assert a.dtype == b.dtype and a.tobytes() == b.tobytes(), name
    if result.periodogram is None:
        assert back.periodogram is None
    else:
        assert [a.tobytes() for a in back.periodogram] == [a.tobytes() for a in result.periodogram]
    assert (back.bands, back.weighted, len(back)) == (result.bands, True, len(result))


def test_a_signal_stops_the_search_while_it_runs():
    import signal

    # A search of many seconds; the handler raises in it once the timer fires.
    rng = np.random.default_rng(9)
    t = np.sort(rng.uniform(0, 4000, 20000))
    m = 12 + 0.3 * np.sin(2 * np.pi * t / 0.537) + rng.normal(0, 0.02, t.size)
    threads_seen = []

    class Stop(Exception):
        pass

    def handler(signum, frame):
        # The search's own threads still run: the handler did not wait for its end.
        threads_seen.append(len(os.listdir("/proc/self/task")))
        raise Stop

    old = signal.signal(signal.SIGALRM, handler)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with pytest.raises(Stop):
            tessivar.period(t, m, method="pdm", min_period=0.05, threads=2)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
    assert len(threads_seen) == 1 and threads_seen[0] >= 3


def test_threads_that_cannot_start_leave_the_interpreter_running():
    import resource
    import sys

    # A stack limit so large that no thread can be given one: the search runs
    # on the threads there are and gives the same peaks.
    script = (
        "import numpy as np, tessivar\n"
        "t = np.linspace(0, 300, 400) + 0.1 * np.sin(np.arange(400))\n"
        "m = 12 + 0.3 * np.sin(2 * np.pi * t / 0.537)\n"
        "print(repr(tessivar.period(t, m, threads=500).period[0]))\n"
    )

    huge = 100 << 40
    hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
    if hard != resource.RLIM_INFINITY and hard < huge:
        pytest.skip("the stack's hard limit is too low to make threads fail")

    def huge_stack():
        resource.setrlimit(resource.RLIMIT_STACK, (huge, hard))

    limited = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                             preexec_fn=huge_stack)
    plain = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert limited.returncode == 0, limited.stderr
    assert limited.stdout == plain.stdout and plain.stdout


def test_threads_follow_the_affinity_mask():
    whole = os.sched_getaffinity(0)
    cap = tessivar.usable_cpus()  # a CPU quota, where there is one, caps every count
    assert 1 <= cap <= len(whole)
    try:
        for count in {1, min(2, len(whole))}:
            os.sched_setaffinity(0, sorted(whole)[:count])
            assert tessivar.usable_cpus() == min(count, cap)
    finally:
        os.sched_setaffinity(0, whole)


@pytest.mark.parametrize("args, options", [
    (["--at-period", "0.6131"], dict(at_period=0.6131)),
    (["--method", "string"], dict(method="string")),
])
def test_a_given_period_and_the_string_length_are_the_command_lines(fixtures, cli, args, options):
    path = fixtures / "pulsator_gr.csv"
    t, m, e, f = columns(path)
    result = tessivar.period(t, m, e, band=f, **options)
    lines = cli("period", "--all-bands", *args, path).decode().split("\n")[1:-1]
    fields = [line.split(",") for line in lines]
    assert len(result) == len(fields) and result.ranked_by == [r[7] for r in fields]
    for column, name in enumerate(["period", "frequency", "power", "false_alarm", "uncertainty",
                                   "criterion", "criterion_delta"]):
        np.testing.assert_array_equal(getattr(result, name),
                                      [float(r[column]) if r[column] else np.nan for r in fields])


def test_the_spectral_window_is_the_command_lines(fixtures, cli):
    path = fixtures / "pulsator_gr.csv"
    t, m, e, f = columns(path)
    whole = csv_rows(cli("period", "--all-bands", "--window-function", path), periodogram=True)
    result = tessivar.period(t, m, e, band=f, window_function=True)
    frequency, power = result.periodogram
    assert len(result) == 0
    np.testing.assert_array_equal(whole[:, 1], frequency)
    np.testing.assert_array_equal(whole[:, 2], power)
    with pytest.raises(tessivar.Error):
        tessivar.period(t, m, e, band=f, window_function=True, at_period=0.6)
