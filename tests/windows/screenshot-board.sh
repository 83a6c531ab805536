#!/usr/bin/env bash
# Pictures the Windows program with --brick board beside its Board window under Wine
# and Xvfb, driving the real StandardFirmata image on the Linux build's emulated Uno
# as COM5, the scripted stick pushed forward. Needs a built Windows build dir (by
# default build/windows-x64), the Linux build's emulated Uno and firmware (by default
# build/linux), and imagemagick's import. A crop geometry (WxH+X+Y) keeps part of the
# screen.
#   tests/windows/screenshot-board.sh shot.png [build-dir] [linux-build] [geometry]
set -euo pipefail

out=$(realpath -m "${1:?usage: $0 shot.png [build-dir] [linux-build] [geometry]}")
build=$(realpath "${2:-build/windows-x64}")
linux_build=$(realpath "${3:-build/linux}")
here=$(dirname "$(realpath "$0")")
. "$here/../lib/desktop.sh"
emulator=$linux_build/$emulator_name
make_work screenshot-board
own_wine_prefix "$build"
export WINEDLLOVERRIDES=winmm=n,b
link=$work/uno
"$WINELOADER" reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$link" /f </dev/null >/dev/null 2>&1
"$WINESERVER" -k || true
"$WINESERVER" -w

start_board "$link" "$linux_build/firmware/StandardFirmata.cpp.hex" --record "$work/record" --pwm 3,11
echo "32768 0 0" >"$work/stick"
SCRIPTED_JOYSTICK_LIVE=$(windows_path "$work/stick") \
    "$WINELOADER" "$build/scripted/DorvaneJoystick.exe" --brick board --port COM5 </dev/null >/dev/null 2>&1 &
pids+=("$!")
# Started, the board found (it answers after its boot) and driven.
wait_for_value pwm 3 173 60 || echo "the board was not driven; pictured as it was" >&2
crop=()
[ -n "${4:-}" ] && crop=(-crop "$4" +repage)
still_picture "$out" "${crop[@]}"
echo "$out"
