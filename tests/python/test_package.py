# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
import ast
import os
import pathlib
import subprocess
import sys
from site import getsitepackages

import pytest

import tessivar


def test_stubs_and_docstrings_cover_the_public_names():
    stub = pathlib.Path(tessivar.__file__).with_suffix(".pyi")
    tree = ast.parse(stub.read_text())
    stubbed = {node.name for node in tree.body
               if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    assert stubbed == set(tessivar.__all__)
    for name in tessivar.__all__:
        assert (getattr(tessivar, name).__doc__ or "").strip(), f"{name} has no docstring"
    assert "range_end" in tessivar.bin.__doc__ and "limits" in tessivar.bin.__doc__


def test_install_puts_the_package_in_the_interpreters_site_directory(tmp_path):
    build = os.environ.get("TESSIVAR_BUILD_DIR")
    if not build:
        pytest.skip("TESSIVAR_BUILD_DIR names no build tree to install from")
    cmake = os.environ.get("TESSIVAR_CMAKE", "cmake")
    subprocess.run([cmake, "--install", build, "--prefix", tmp_path, "--component", "python"],
                   check=True, capture_output=True)
    (package,) = tmp_path.glob("**/tessivar/__init__.py")
    site = package.parent.parent
    # A folder this interpreter searches when the prefix is one of the usual ones
    # (Debian: /usr/local/lib/python3.X/dist-packages, /usr/lib/python3/dist-packages).
    relative = site.relative_to(tmp_path)
    searched = [pathlib.Path(p) for p in getsitepackages()]
    assert any(pathlib.Path(prefix) / relative in searched for prefix in ("/usr/local", "/usr"))
    done = subprocess.run(
        [sys.executable, "-c", "import tessivar; print(tessivar.__file__); "
         "print(tessivar.bin([0.5], [12.0], range_end=0.5).listing(), end='')"],
        env={**os.environ, "PYTHONPATH": str(site)}, cwd=tmp_path,
        check=True, capture_output=True)
    assert done.stdout.splitlines()[0] == os.fsencode(package)
    assert done.stdout.endswith(b"0.500000 012.0000\r\n")
