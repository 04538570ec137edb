# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the examples of one documentation page against a build.

Every fenced block tagged sh or python runs, unless the line before its fence
is a comment "<!-- not run: WHY -->"; blocks with any other tag (text for
synopses and formats) are prose. The page's blocks run in order in one
temporary folder holding a copy of examples/ and a link "build" to the build,
so the commands read as they do from the repository's root.

An sh block whose lines start with "$ " is a transcript: each command runs
with stderr joined to stdout, and what it prints must be the lines that
follow it, where a line "..." stands for any number of lines. Any other sh
block is a script that must succeed (bash -e -o pipefail); a python block
must succeed too. A block that names a part of the build that this build
lacks (build/python without the module, build/tessivar-plot without the
window) is skipped and said so.

Relative links of the page must name files that exist, and their #anchors
headings of those files; a file of the repository named in backquotes
(`analysis/...`, `bench/...`) must exist, so that a page does not outlive a
move of the code.

    doc_examples.py --source DIR --build DIR --python PYTHON PAGE.md
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

NOT_RUN = re.compile(r"<!--\s*not run:\s*(\S.*?)\s*-->")
RUNNABLE = {"sh", "python"}
REPOSITORY_PATH = re.compile(
    r"`((?:analysis|app|bench|cli|cmake|data|doc|examples|fuzz|man|packaging|plot|python|scripts|tests|ui)"
    r"/[a-z0-9_./-]*)`")
TIMEOUT = 60


class Block:
    def __init__(self, tag, line, text, not_run):
        self.tag, self.line, self.text, self.not_run = tag, line, text, not_run


def blocks_of(page_text):
    lines = page_text.split("\n")
    blocks, i = [], 0
    while i < len(lines):
        fence = re.match(r"^```(\S*)\s*$", lines[i])
        if not fence:
            i += 1
            continue
        tag, start = fence.group(1), i
        before = next((lines[j] for j in range(i - 1, -1, -1) if lines[j].strip()), "")
        marker = NOT_RUN.fullmatch(before.strip())
        i += 1
        while i < len(lines) and lines[i] != "```":
            i += 1
        if i == len(lines):
            raise SystemExit(f"line {start + 1}: a fence that is never closed")
        blocks.append(Block(tag, start + 1, "\n".join(lines[start + 1 : i]) + "\n", marker))
        i += 1
    return blocks


def slug(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def check_links(page, page_text, source):
    faults = []
    prose = re.sub(r"```.*?```", "", page_text, flags=re.S)
    for path in re.findall(REPOSITORY_PATH, prose):
        # A generated file is named by the template it is made from.
        if not (source / path).exists() and not (source / (path + ".in")).exists():
            faults.append(f"names a file that does not exist: {path}")
    for target in re.findall(r"\]\(([^)\s]+)\)", prose):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        file = (page.parent / path).resolve() if path else page
        if not file.exists():
            faults.append(f"link to a missing file: {target}")
        elif anchor and file.suffix == ".md":
            headings = re.findall(r"^#+ (.*)$", re.sub(r"```.*?```", "", file.read_text(), flags=re.S), re.M)
            if anchor not in {slug(h) for h in headings}:
                faults.append(f"link to a missing heading: {target}")
    return faults


def transcript(text):
    """Pairs of (command, expected lines) of a transcript block."""
    steps, command = [], None
    lines = text.rstrip("\n").split("\n")
    k = 0
    while k < len(lines):
        line = lines[k]
        if line.startswith("$ "):
            command = line[2:]
            while command.endswith("\\") and k + 1 < len(lines):
                k += 1
                command = command[:-1] + lines[k]
            steps.append((command, []))
        elif steps:
            steps[-1][1].append(line)
        else:
            raise ValueError(f"output before the first command: {line!r}")
        k += 1
    return steps


def matches(expected, output):
    pattern = "".join(r"(?:.*\n)*?" if line == "..." else re.escape(line) + r"\n" for line in expected)
    return re.fullmatch(pattern, output) is not None


def missing_parts(block, build):
    """The parts of the build a block names that this build does not have."""
    named = set(re.findall(r"\bbuild/([\w.-]+)", block.text))
    if block.tag == "python":
        named.add("python")
    return sorted(part for part in named if not (build / part).exists())


def run(argv, work, env, stdin=None):
    return subprocess.run(
        argv, cwd=work, env=env, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
        text=True, timeout=TIMEOUT)


def run_block(block, work, env, python):
    """A list of faults; empty when the block did what the page says."""
    if block.tag == "python":
        done = run([python, "-"], work, env, block.text)
        return [] if done.returncode == 0 else [f"exit status {done.returncode}:\n{done.stdout}"]
    if any(line.startswith("$ ") for line in block.text.split("\n")):
        faults = []
        for command, expected in transcript(block.text):
            done = run(["bash", "-o", "pipefail", "-c", command], work, env)
            if not matches(expected, done.stdout):
                faults.append(f"$ {command}\nexpected:\n" + "\n".join(expected) + f"\ngot:\n{done.stdout}")
        return faults
    done = run(["bash", "-e", "-o", "pipefail", "-s"], work, env, block.text)
    return [] if done.returncode == 0 else [f"exit status {done.returncode}:\n{done.stdout}"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--python", required=True)
    parser.add_argument("page", type=Path)
    args = parser.parse_args()
    page = args.page.resolve()
    page_text = page.read_text()
    name = page.relative_to(args.source.resolve())

    faults = [f"{name}: {fault}" for fault in check_links(page, page_text, args.source)]
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8", PYTHONPATH="build/python")
    ran = 0
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        shutil.copytree(args.source / "examples", work / "examples")
        (work / "build").symlink_to(args.build.resolve(), target_is_directory=True)
        for block in blocks_of(page_text):
            where = f"{name}:{block.line}"
            if block.tag not in RUNNABLE:
                if block.not_run:
                    faults.append(f"{where}: a 'not run' mark on a block that never runs")
                continue
            if block.not_run:
                continue
            missing = missing_parts(block, args.build)
            if missing:
                print(f"{where}: skipped, this build has no " + ", ".join(f"build/{m}" for m in missing))
                continue
            ran += 1
            try:
                faults += [f"{where}: {fault}" for fault in run_block(block, work, env, args.python)]
            except (ValueError, subprocess.TimeoutExpired) as error:
                faults.append(f"{where}: {error}")
    print(f"{name}: {ran} example blocks run")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
