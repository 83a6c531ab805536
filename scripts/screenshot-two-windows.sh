#!/usr/bin/env bash
# Pictures the two windows side by side while the vehicle drives, on an Xvfb
# display with a window manager, and writes docs/screenshots/two-windows.png (or the file
# given). The on-screen stick is worked with the arrow keys, as a user would.
#   scripts/screenshot-two-windows.sh [out.png]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../tests/lib/desktop.sh
source tests/lib/desktop.sh

out=$(realpath -m "${1:-docs/screenshots/two-windows.png}")
build_program >/dev/null
make_work screenshot-two-windows
start_display 1280x720
paint_desktop
start_openbox
start_program

# Up the floor, a right turn on the spot of the right track, across, another
# right turn, and on down the floor: the picture is taken while driving.
hold() {
    xdotool keydown "$@"
    sleep "$DURATION"
    xdotool keyup "$@"
}
DURATION=1.2 hold Up
DURATION=0.95 hold Up Right
DURATION=1.4 hold Up
DURATION=0.95 hold Up Right
xdotool keydown Up
sleep 0.8

picture_windows "$out"
xdotool keyup Up
echo "$out"
