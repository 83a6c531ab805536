#!/usr/bin/env bash
# Pictures the two windows over the board brick watching the vehicle's battery, on
# an Xvfb display with a window manager: a reading, the battery run down below
# empty with its box, and no reading from a board that went quiet. The board is
# the real StandardFirmata image on the emulated Uno the tests use, its A0 set as
# a battery behind a divider of 3 would set it. Writes battery-*.png into the
# folder given (by default docs/screenshots).
#   scripts/screenshot-battery.sh [out-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../tests/lib/desktop.sh
source tests/lib/desktop.sh

out=$(realpath -m "${1:-docs/screenshots}")
firmware=build/linux/firmware
build_program "$emulator_name" >/dev/null
tests/board/fetch-firmata.sh "$firmware"
mkdir -p "$out"
make_work screenshot-battery
start_display 1280x720
paint_desktop
start_openbox

cp tests/lib/motor-shield.conf "$work/board.conf"
printf '[battery]\npin = A0\ndivider = 3\nfull = 8.4\nempty = 6.6\n' >>"$work/board.conf"
# 2.5 V at A0 is 7.49 V at the battery.
echo "A0=2.5" >"$work/adc"
start_board "$work/ttyACM0" "$firmware/StandardFirmata.cpp.hex" --record "$work/board.record" --pwm 3 \
    --digital 9 --adc-control "$work/adc"
start_program --brick board --port "$work/ttyACM0" --board-config "$work/board.conf"
main=$(wait_for_window "$program_title") || { echo "The main window did not show." >&2; exit 1; }
wait_for_value digital 9 1 || { echo "The board was not set up." >&2; exit 1; }
xdotool keydown Up
wait_for_value pwm 3 173 || { echo "The board was not driven." >&2; exit 1; }
still_picture "$work/look.png"
picture_windows "$out/battery-1-reading.png"

# Run down: 2.1 V is 6.29 V, below empty; the box comes once it stays so.
echo "A0=2.1" >"$work/adc.next" && mv "$work/adc.next" "$work/adc"
wait_until 20 box_shows "$main" || echo "no box came" >&2
still_picture "$work/look.png"
picture_windows "$out/battery-2-low.png"
box=$(box_beside "$main")
[ -z "$box" ] || answer_box "$box"
activate "$brick"
xdotool keyup Up

# The board quiet past three seconds: nothing read is shown.
kill -STOP "$board"
sleep 4
still_picture "$work/look.png"
picture_windows "$out/battery-3-no-reading.png"
kill -CONT "$board"
ls "$out"/battery-*.png
