#!/usr/bin/env bash
# Measures how much of one core dorvane-joystick uses, from /proc, on an Xvfb
# display: first standing still (polling the on-screen stick at 10 Hz, the
# Brick window running no timer), then with the pad's knob dragged left and
# held there with the mouse, so that the vehicle spins in place and the floor
# is drawn at 60 frames a second. A mouse held still sends no events, so the
# second figure is the animation's (a held key would add its repeats).
#   scripts/measure-cpu.sh [seconds for each measurement, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../tests/lib/desktop.sh
source tests/lib/desktop.sh

seconds=${1:-30}
build_program >/dev/null
make_work measure-cpu
start_display 1280x800

KNOB_COLOUR='#c02c2c'  # as linux/qt/brick/StickPad.cpp paints it

# Nanoseconds all the process's threads have run so far. The scheduler counts
# these exactly, where the user and system times are sampled at the clock tick,
# which a 60 Hz frame timer can beat against.
cpu_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%d", sum }'
}

# Percent of one core the process used over the next $seconds.
measure() {
    local before after start end
    before=$(cpu_ns "$1")
    start=$(date +%s%N)
    sleep "$seconds"
    after=$(cpu_ns "$1")
    end=$(date +%s%N)
    awk -v cpu="$((after - before))" -v wall="$((end - start))" \
        'BEGIN { printf "%.2f %% of a core (%.0f ms of CPU in %.1f s)", 100 * cpu / wall, cpu / 1e6, wall / 1e9 }'
}

start_program
# Start-up's own work is done once the windows are drawn and stand still.
still_picture "$work/start.png"

echo "standing still: $(measure "$program")"

# The knob is the red disc on the pad; find it on the screen.
shot=$(mktemp --suffix=.png)
import -window root "$shot"
read -r knob_x knob_y < <(convert "$shot" -fill black +opaque "$KNOB_COLOUR" -trim \
    -format '%[fx:round(page.x + w / 2)] %[fx:round(page.y + h / 2)]\n' info:)
rm -f "$shot"
xdotool mousemove "$knob_x" "$knob_y" mousedown 1 mousemove $((knob_x - 200)) "$knob_y"
echo "spinning:       $(measure "$program")"
xdotool mouseup 1
