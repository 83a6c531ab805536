#!/usr/bin/env bash
# Pictures the Windows program with --brick board beside its Board window under Wine
# and Xvfb, watching the vehicle's battery: a reading, the battery run down below
# empty with its box, and no reading from a board that went quiet. The board is the
# real StandardFirmata image on the Linux build's emulated Uno as COM5, its A0 set as
# a battery behind a divider of 3 would set it. Needs a Windows build dir (by default
# build/windows, or build/windows-x64 where this machine cannot run 32-bit code), the
# Linux build's emulated Uno and the fetched image, and imagemagick's import. Writes
# windows-battery-*.png into the folder given (by default docs/screenshots).
#   scripts/screenshot-windows-battery.sh [out-dir] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-docs/screenshots}")
build=${2:-build/windows}
if [ -z "${2:-}" ] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    build=build/windows-x64
fi
build=$(realpath "$build")
linux_build=$(realpath build/linux)
. tests/lib/desktop.sh
emulator=$linux_build/$emulator_name
mkdir -p "$out"
make_work screenshot-windows-battery
own_wine_prefix "$build"
export WINEDLLOVERRIDES=winmm=n,b
link=$work/uno
"$WINELOADER" reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$link" /f </dev/null >/dev/null 2>&1
"$WINESERVER" -k || true
"$WINESERVER" -w

# The program's boxes bear its exe's name under Wine.
box_up() { xdotool search --onlyvisible --name '^DorvaneJoystick$' >/dev/null 2>&1; }

cp tests/lib/motor-shield.conf "$work/board.conf"
printf '[battery]\npin = A0\ndivider = 3\nfull = 8.4\nempty = 6.6\n' >>"$work/board.conf"
# 2.5 V at A0 is 7.49 V at the battery.
echo "A0=2.5" >"$work/adc"
start_board "$link" "$linux_build/firmware/StandardFirmata.cpp.hex" --record "$work/record" --pwm 3,11 \
    --adc-control "$work/adc"
echo "32768 0 0" >"$work/stick"
SCRIPTED_JOYSTICK_LIVE=$(windows_path "$work/stick") \
    "$WINELOADER" "$build/scripted/DorvaneJoystick.exe" --brick board --port COM5 \
    --board-config "$(windows_path "$work/board.conf")" </dev/null >/dev/null 2>&1 &
pids+=("$!")
wait_for_value pwm 3 173 60 || echo "the board was not driven; pictured as it was" >&2
still_picture "$out/windows-battery-1-reading.png"

# Run down: 2.1 V is 6.29 V, below empty; the box comes once it stays so.
echo "A0=2.1" >"$work/adc.next" && mv "$work/adc.next" "$work/adc"
wait_until 30 box_up || echo "no box came; pictured as it was" >&2
still_picture "$out/windows-battery-2-low.png"

# The board quiet past three seconds: nothing read is shown.
kill -STOP "$board"
sleep 4
still_picture "$out/windows-battery-3-no-reading.png"
kill -CONT "$board"
ls "$out"/windows-battery-*.png
