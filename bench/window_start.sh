#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Time from start to the mapped window: tessivar against an empty widget of its
# size, taken in turns on one virtual X display, as the ratio of the medians.
# Run by hand:  bench/window_start.sh [build-dir] [runs] [yardstick]
# The yardstick is bench_empty_window unless named: bench_classic_window is the
# classic form without the menu bar around it.
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-50}
yardstick=${3:-bench_empty_window}
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }
for p in tessivar bench_map_time "$yardstick"; do
  [ -x "$build/$p" ] || { echo "no $build/$p: build with the window and the benchmarks" >&2; exit 1; }
done
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT INT TERM
cd "$(dirname "$0")/../examples"  # the window opens its lists where it starts
XDG_RUNTIME_DIR=$runtime xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bench_map_time" "$runs" "$build/tessivar" "$build/$yardstick"
