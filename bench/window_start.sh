#!/bin/sh
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Time from start to the mapped window: tessivar against an empty widget of its
# size, and against that widget showing a line of text and a folder icon (the
# fonts and the icon theme loaded), taken in turns on one virtual X display,
# as ratios of the medians. Then OK on 5000 observations, against one frame.
# Run by hand:  bench/window_start.sh [build-dir] [runs] [yardstick]
# A yardstick named takes the place of those two: bench_classic_window is the
# classic form without the menu bar around it.
set -eu
build=$(cd "${1:-build}" && pwd)
runs=${2:-50}
yardstick=${3:-}
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }
for p in tessivar bench_map_time bench_empty_window bench_window_ok $yardstick; do
  [ -x "$build/$p" ] || { echo "no $build/$p: build with the window and the benchmarks" >&2; exit 1; }
done
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT INT TERM
cd "$(dirname "$0")/../examples"  # the window opens its lists where it starts
x() { XDG_RUNTIME_DIR=$runtime xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
if [ -n "$yardstick" ]; then
  x "$build/bench_map_time" "$runs" "$build/tessivar" "$build/$yardstick"
else
  x "$build/bench_map_time" "$runs" "$build/tessivar" "$build/bench_empty_window" \
    "$build/bench_empty_window --text"
fi
x "$build/bench_window_ok" "$runs"
