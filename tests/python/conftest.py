# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import os
import pathlib
import subprocess

import pytest

TESTS = pathlib.Path(__file__).resolve().parent.parent
FIXTURES = TESTS / "fixtures"
EXAMPLES = TESTS.parent / "examples"


@pytest.fixture
def fixtures():
    return FIXTURES


@pytest.fixture
def examples():
    return EXAMPLES


@pytest.fixture
def cli():
    """Runs tessivar-cli; returns its stdout bytes, or raises with its stderr."""
    program = os.environ.get("TESSIVAR_CLI")
    if not program:
        pytest.skip("TESSIVAR_CLI names no command line to compare with")

    def run(*args):
        done = subprocess.run([program, *map(str, args)], capture_output=True, check=False)
        if done.returncode != 0:
            raise AssertionError(f"tessivar-cli {args}: {done.stderr.decode()}")
        return done.stdout

    return run
