#!/usr/bin/env bash
# Pictures the two windows side by side while the vehicle drives, on an Xvfb
# display with a window manager, and writes docs/screenshots/two-windows.png (or the file
# given). The on-screen stick is worked with the arrow keys, as a user would.
#   scripts/screenshot-two-windows.sh [out.png]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/desktop.sh
source scripts/lib/desktop.sh

out=$(realpath -m "${1:-docs/screenshots/two-windows.png}")
if [ -z "${DORVANE_IN_XVFB:-}" ]; then
    desktop_build >/dev/null
    desktop_rerun_in_xvfb 1280x720 "$out"
fi

# A quiet desktop behind the windows, and a window manager for their frames.
convert -size 16x16 xc:'#56697a' "${TMPDIR:-/tmp}/dorvane-desktop.png"
# display answers 1 for the root window even when it has painted it.
display -window root "${TMPDIR:-/tmp}/dorvane-desktop.png" || true
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
desktop_start_program
trap 'desktop_stop_program; kill $wm 2>/dev/null || true' EXIT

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

# Both windows and a margin around them.
read -r left top right bottom < <(
    for window in $(xdotool search --onlyvisible --name '^(Brick|Dorvane Joystick)$'); do
        xdotool getwindowgeometry --shell "$window"
    done | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{
            h=$2; if (!n++ || x < l) l=x; if (n==1 || y < t) t=y
            if (x+w > r) r=x+w; if (y+h > b) b=y+h }
        END { print l-40, t-50, r+30, b+30 }')
import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$out"
xdotool keyup Up
echo "$out"
