# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Each choice's names live once; the help, the manual page and the stubs
# cannot drift from them.
import pathlib
import re
import subprocess

import pytest

import tessivar
from tessivar import _native

ROOT = pathlib.Path(__file__).resolve().parents[2]

# choice -> (the command, its option, the stub's parameter)
WHERE = {"oc_method": ("oc", "--method", "method"), "extremum": ("oc", "--extremum", "extremum")}


@pytest.mark.parametrize("choice", sorted(WHERE))
def test_help_manual_and_stubs_name_every_value(choice, cli):
    names = _native._choices()[choice]
    command, option, parameter = WHERE[choice]
    helped = cli(command, "--help").decode()
    option_text = helped[helped.index(f"  {option} "):]
    option_text = option_text[:option_text.index("\n  --", 1)]
    manual = (ROOT / "man" / "tessivar-cli.1.in").read_text().replace("\\-", "-")
    stub = (ROOT / "python" / "tessivar" / "__init__.pyi").read_text()
    literal = re.search(rf"def {command}\(.*?{parameter}: Literal\[([^\]]*)\]", stub, re.S)
    assert literal and [n.strip().strip('"') for n in literal.group(1).split(",")] == names
    for name in names:
        assert re.search(rf"\b{name}\b", option_text), (name, option_text)
        assert re.search(rf"\b{name}\b", manual), name
    # What is not among them is refused, the names listed, in either host.
    done = subprocess.run([_cli_path(), command, option, "bogus", "x"], capture_output=True)
    assert done.returncode == 2 and f"{option} takes " in done.stderr.decode()
    with pytest.raises(tessivar.Error, match=" or ".join(f'"{n}"' for n in names[-2:])):
        tessivar.oc([0.0, 1.0, 2.0], [1.0, 2.0, 1.0], period=1.0, epoch=0.0,
                    **{parameter: "bogus"})


def _cli_path():
    import os
    return os.environ["TESSIVAR_CLI"]
