#!/usr/bin/env bash
# Takes the screenshots of the windows for the README and the software-centre listing: starts
# the window on a private X server (Xvfb) with the simulated tube and the history window,
# types a sensitivity, presses Start, chooses View → Details and View → Pulse view, lets it
# measure for a while, points at a bin of the history and saves each window as a PNG:
#
#   DIRECTORY/screenshot.png      the measurement window with its station panel
#   DIRECTORY/history-window.png  the history window, the pointer over a bin
#   DIRECTORY/pulse-view.png      the pulse view
#
# Usage: scripts/screenshot.sh [DIRECTORY [SECONDS]]
#
# DIRECTORY defaults to data/, SECONDS (the measuring time) to 180, enough for a few minute
# bins. Everything the window makes (its scratch file, settings, record) lives in a temporary
# directory that is removed; the X server and the window are stopped on the way out.
set -euo pipefail
cd "$(dirname "$0")/.."
directory=$(realpath -m -- "${1:-data}")
seconds=${2:-180}

# Qt lays the window out in twips at 96 dpi; a scale of 1.5 gives a measurement window 660
# pixels wide.
readonly scale=1.5
readonly sensitivity=100

scripts/setup.sh xvfb xauth imagemagick xdotool
scripts/build.sh >&2
program=$(realpath "${KOVARIN_BUILD_DIR:-build}/kovarin")
mkdir -p "$directory"

work=$(mktemp -d)
xvfb_pid=
meter_pid=
cleanup() {
    [ -n "$meter_pid" ] && kill "$meter_pid" 2>/dev/null && wait "$meter_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Room for the three windows side by side at the scale. Xvfb picks a free display number and
# writes it to the given descriptor once it is ready.
Xvfb -displayfd 3 -screen 0 2400x2000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "screenshot: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=:$(cat "$work/display")
export DISPLAY

mkdir "$work/run"
(cd "$work/run" && exec env XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QT_SCALE_FACTOR=$scale \
    "$program" --demo --seed 1 --history) &
meter_pid=$!

# The window whose title matches $1, once it is shown.
window_named() {
    timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}
meter=$(window_named '^Kovarin V[0-9.]* \[')
history=$(window_named '履歴$')
# No window manager places them: side by side, so that none hides another.
xdotool windowmove "$meter" 0 0
xdotool windowmove "$history" 0 940
eval "$(xdotool getwindowgeometry --shell "$meter")"
# The menu bar sits above the client area (3,135 twips high): whatever the window has beyond
# that, at the top, is the menu bar (the station panel is not shown on a fresh install).
menu=$(awk -v h="$HEIGHT" -v s=$scale 'BEGIN { printf "%d", h - 3135 * 96 / 1440 * s }')
# Clicks the middle of a control given in the client area's twips (1,440 to the inch at 96 dpi).
click_twips() {
    local x y
    x=$(awk -v t="$1" -v s=$scale 'BEGIN { printf "%d", t * 96 / 1440 * s }')
    y=$(awk -v t="$2" -v s=$scale -v m="$menu" 'BEGIN { printf "%d", m + t * 96 / 1440 * s }')
    xdotool mousemove --window "$meter" "$x" "$y" click 1
}
click_twips $((5760 + 735 / 2)) $((360 + 270 / 2))   # the sensitivity field, over what a preset put there
xdotool key --window "$meter" ctrl+a
xdotool type --window "$meter" "$sensitivity"
click_twips $((3960 + 1215 / 2)) $((2280 + 615 / 2)) # Start
# View → Details, then View → Pulse view, from the keyboard.
xdotool windowfocus --sync "$meter"
xdotool key --window "$meter" alt+v d
sleep 0.5
xdotool key --window "$meter" alt+v p
pulses=$(window_named 'パルス表示$')
xdotool windowmove "$pulses" 700 0
# The history over 10 minutes (the span list's first entry), so that a few minutes fill it.
xdotool mousemove --window "$history" $((85 * 3 / 2)) $((38 * 3 / 2)) click 1
sleep 0.5
xdotool key Home Return
xdotool mousemove 2390 1990                         # the pointer out of the pictures

echo "screenshot: measuring for $seconds s" >&2
sleep "$seconds"
# The pointer on the CPM chart, over the bins measured last (the charts take the window's left
# three fifths, their last few minutes about its middle), so that the history says what that
# bin holds; moved there in two steps, so that the window sees the pointer arrive.
eval "$(xdotool getwindowgeometry --shell "$history")"
xdotool mousemove --window "$history" $((WIDTH * 50 / 100)) $((HEIGHT * 34 / 100))
sleep 0.2
xdotool mousemove --window "$history" $((WIDTH * 54 / 100)) $((HEIGHT * 34 / 100))
sleep 1
# No date chunks, so that the same picture gives the same file.
for shot in "$meter:screenshot" "$history:history-window" "$pulses:pulse-view"; do
    output="$directory/${shot#*:}.png"
    import -window "${shot%%:*}" -define png:exclude-chunks=date,time "$output"
    echo "screenshot: wrote $output ($(identify -format '%w × %h' "$output"))" >&2
done
