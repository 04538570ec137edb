#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The Tessivar developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the README's pictures: the window with its light curve after OK on an
# example, the fold dialog with its bin choices and the light curve of its
# fold with every band in colour, on a virtual X display, and plots of the
# example time series drawn by tessivar-plot. Needs a build (build/) and xvfb,
# xdotool and imagemagick.
#   scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
out=$PWD/doc
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (xvfb, xdotool, imagemagick)" >&2; exit 1; }
done
mkdir -p "$out"

"$build/tessivar-plot" --period 0.5672 --band V --size 760x460 -o "$out/survey-v.png" \
  examples/survey.csv 2>/dev/null
# The plot program's other views: bands in colour over two cycles, the series
# against time, and wider bins with the fainter-than carets.
plot() { "$build/tessivar-plot" --size 760x460 "$@" 2>/dev/null; }
plot --period 0.5672 --all-bands --cycles 2 --phase-start -0.5 --bin-width 0.05 \
  -o "$out/survey-bands.png" examples/survey.csv
plot --against-time --all-bands -o "$out/survey-time.png" examples/survey.csv
plot --period 0.5672 --band V --bin-width 0.05 -o "$out/survey-wide-bins.png" examples/survey.csv

display=:$((90 + RANDOM % 100))
runtime=$(mktemp -d)
Xvfb "$display" -screen 0 1400x900x24 -wr -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT INT TERM
export DISPLAY=$display XDG_RUNTIME_DIR=$runtime
sleep 1

# From a copy of the examples, so that the picture shows no path of the
# machine it was made on.
mkdir "$runtime/examples"
cp examples/* tests/fixtures/stripe82_3009615.csv "$runtime/examples/"
(cd "$runtime/examples" && exec "$build/tessivar") &
app=$!
window=
for _ in $(seq 50); do
  window=$(xdotool search --onlyvisible --name '^Tessivar Ver' 2>/dev/null | head -n1) && [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the window did not show" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
bar=$((HEIGHT - 297))  # the menu bar above the classic form

# contact.dat, the third file of the list, then OK: the classic controls'
# places in the form, rows 13 pixels apart.
xdotool mousemove $((X + 60)) $((Y + bar + 63 + 2 * 13)) click 1
sleep 0.3
xdotool mousemove $((X + 216)) $((Y + bar + 44)) click 1
curve=
for _ in $(seq 50); do
  curve=$(xdotool search --onlyvisible --name 'light curve' 2>/dev/null | head -n1) && [ -n "$curve" ] && break
  sleep 0.2
done
[ -n "$curve" ] || { echo "the light curve did not show" >&2; exit 1; }
# Without a window manager both windows open where they like: side by
# side, the form on the left as the window places them on a wide screen.
eval "$(xdotool getwindowgeometry --shell "$window")"
form_width=$WIDTH form_height=$HEIGHT
xdotool windowmove "$window" 0 0
xdotool windowmove "$curve" $((form_width + 8)) 0
xdotool mousemove 1399 899
sleep 1
eval "$(xdotool getwindowgeometry --shell "$curve")"
import -window root "$runtime/screen.png"
convert "$runtime/screen.png" -crop $((form_width + 8 + WIDTH))x$((HEIGHT > form_height ? HEIGHT : form_height))+0+0 \
  +repage -resize 75% "$out/window.png"
eval "$(xdotool getwindowgeometry --shell "$window")"

# A five-band survey star (the test fixture of 150 rows) folded in the window:
# band g at 0.540127 d, the plot's bins 0.05 wide; the phased file goes to
# the scratch folder, not beside the fixture.
waitfor() {
  local found=
  for _ in $(seq 50); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) && [ -n "$found" ] && break
    sleep 0.2
  done
  [ -n "$found" ] || { echo "\"$1\" did not show" >&2; exit 1; }
  echo "$found"
}
xdotool windowfocus --sync "$window"
xdotool key --window "$window" alt+f f
dialog=$(waitfor '^Fold a time series')
sleep 0.5
xdotool key ctrl+a  # in place of the form's file
xdotool type --delay 2 "stripe82_3009615.csv"  # a copy beside the examples: no path shown
xdotool key Tab
sleep 1  # the bands are listed
xdotool key alt+b g alt+p
xdotool type "0.540127"
xdotool key alt+w
xdotool type "0.05"
xdotool mousemove 1399 899
sleep 0.5
import -window "$dialog" "$out/fold-dialog.png"
xdotool key alt+f
save=$(waitfor '^Write the phased file')
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 2 "$runtime/stripe82-g-phased.dat"
xdotool key Return
sleep 1
# The note on the rows the fold skipped, when it shows, answered.
for note in $(xdotool search --onlyvisible --name '^Tessivar Ver' 2>/dev/null); do
  if [ "$note" != "$window" ] && xdotool windowfocus --sync "$note" 2>/dev/null; then
    xdotool key Return
  fi
done
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + 216)) $((Y + bar + 44)) click 1  # OK
sleep 1
# Two cycles from phase -0.5, every band in its colour.
xdotool windowfocus --sync "$window"
xdotool key --window "$window" alt+v 1
sleep 0.3
xdotool key --window "$window" alt+v b e
xdotool mousemove 1399 899
sleep 1
import -window "$curve" "$out/window-bands.png"
echo "wrote $out/window.png, $out/fold-dialog.png, $out/window-bands.png and $out/survey-v.png"
