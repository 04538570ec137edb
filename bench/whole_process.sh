#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process timings of tessivar-cli against cat on the same files, side by
# side in one hyperfine run, reported as ratios of the medians. Run by hand:
#   bench/whole_process.sh [build-dir] [runs]
# The machine's load moves every figure; only the ratios of one run compare.
set -eu
build=${1:-build}
runs=${2:-1000}
cli=$(cd "$build" && pwd)/tessivar-cli
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install hyperfine)" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
# 5000 pairs spread over the phase range, one per line, as an observer writes them.
/usr/bin/python3 - "$dir" <<'PY'
import random, sys
d = sys.argv[1]
rng = random.Random(12)
with open(d + "/5000.dat", "w") as f:
    for i in range(5000):
        f.write("%.6f %.4f\n" % (0.005 + 0.995 * rng.random(), 10 + rng.random()))
with open(d + "/good1.dat", "w") as f:
    f.write("0.5 12.0\n")
with open(d + "/bad1.dat", "w") as f:
    f.write("0.5 12x\n")
PY

cd "$dir"
# -N: no shell in between; -i: the bad file exits with 1 by design.
hyperfine -N -i --warmup 50 --runs "$runs" --export-json times.json \
  "cat 5000.dat" "$cli 5000.dat" "$cli good1.dat" "$cli bad1.dat" >/dev/null 2>&1
/usr/bin/python3 - times.json <<'PY'
import json, statistics, sys
r = json.load(open(sys.argv[1]))["results"]
med = [statistics.median(x["times"]) for x in r]
names = ["cat, 5000 pairs", "tessivar-cli, 5000 pairs", "tessivar-cli, one good line",
         "tessivar-cli, one bad line"]
for n, m in zip(names, med):
    print("%-30s median %.3f ms" % (n, m * 1e3))
print("tessivar-cli / cat, 5000 pairs:       %.2f" % (med[1] / med[0]))
print("one bad line / one good line:         %.2f" % (med[3] / med[2]))
PY
