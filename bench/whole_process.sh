#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process timings of tessivar-cli against cat and against the least-work
# yardstick (bench/least_work.cpp) on the same 5000-pair file, taken in turns
# by bench_interleaved (one run of each per round), with the output to
# /dev/null and through a pipe; reported as ratios of the medians, with the
# median page faults. Given a second build, its tessivar-cli runs in the same
# turns, for new / old. Run by hand:
#   bench/whole_process.sh [build-dir] [rounds] [old-build-dir]
# The machine's load moves every figure; only the ratios of one run compare.
set -eu
build=$(cd "${1:-build}" && pwd)
rounds=${2:-1000}
old=${3:-}
for program in tessivar-cli bench_interleaved bench_least_work; do
  [ -x "$build/$program" ] || { echo "no $build/$program: build with the benchmarks first" >&2; exit 1; }
done
[ -z "$old" ] || old=$(cd "$old" && pwd)/tessivar-cli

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
for output in null pipe; do
  set -- /bin/cat 5000.dat -- "$build/bench_least_work" 5000.dat -- "$build/tessivar-cli" 5000.dat
  [ -z "$old" ] || set -- "$@" -- "$old" 5000.dat
  "$build/bench_interleaved" "$rounds" "$output" "$@" >"$output.txt"
done
"$build/bench_interleaved" "$rounds" null "$build/tessivar-cli" good1.dat -- \
  "$build/tessivar-cli" bad1.dat >lines.txt
/usr/bin/python3 - "$old" <<'PY'
import sys
def read(name):
    return [(float(line.split()[0]), int(line.split()[2])) for line in open(name)]
for output in ("null", "pipe"):
    rows = read(output + ".txt")
    (cat, cat_faults), (least, least_faults), (cli, cli_faults) = rows[:3]
    print("output to %s:" % ("/dev/null" if output == "null" else "a pipe"))
    print("  cat %.0f us (%d faults), least-work program %.0f us (%d), tessivar-cli %.0f us (%d)"
          % (cat, cat_faults, least, least_faults, cli, cli_faults))
    print("  tessivar-cli / cat %.2f, / least-work program %.2f, least-work / cat %.2f"
          % (cli / cat, cli / least, least / cat))
    if len(rows) > 3:
        print("  new / old %.2f (old: %.0f us, %d faults, %.2f times cat)"
              % (cli / rows[3][0], rows[3][0], rows[3][1], rows[3][0] / cat))
good, bad = read("lines.txt")
print("one bad line / one good line: %.2f" % (bad[0] / good[0]))
PY
