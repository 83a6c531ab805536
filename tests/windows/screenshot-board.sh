#!/usr/bin/env bash
# Pictures the Windows program with --brick board beside its Board window under Wine
# and Xvfb, driving the real StandardFirmata image on the Linux build's emulated Uno
# as COM5, the scripted stick pushed forward. Needs a built Windows build dir (by
# default build/windows-x64), the Linux build's dorvane-emulated-uno and firmware (by default
# build/linux), and imagemagick's import. A crop geometry (WxH+X+Y) keeps part of the
# screen.
#   tests/windows/screenshot-board.sh shot.png [build-dir] [linux-build] [geometry]
set -euo pipefail

out=$(realpath -m "${1:?usage: $0 shot.png [build-dir] [linux-build] [geometry]}")
build=$(realpath "${2:-build/windows-x64}")
linux_build=$(realpath "${3:-build/linux}")
bits=32
if x86_64-w64-mingw32-objdump -f "$build/DorvaneJoystick.exe" | grep -q x86-64; then
    bits=64
fi
here=$(dirname "$(realpath "$0")")
state=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    bash "$here/wine-env.sh" cleanup "$state/wine"
    rm -rf "$state"
}
trap cleanup EXIT

bash "$here/wine-env.sh" setup "$state/wine" "$bits" "$build/StandInControl.dll"
# shellcheck disable=SC1091
source "$state/wine/env"
export WINEPREFIX=$DORVANE_PREFIX WINEDEBUG=-all WINEDLLOVERRIDES=winmm=n,b
link=$state/uno
"$WINELOADER" reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$link" /f </dev/null >/dev/null 2>&1
"$WINESERVER" -k || true
"$WINESERVER" -w

"$linux_build/dorvane-emulated-uno" --firmware "$linux_build/firmware/StandardFirmata.cpp.hex" --pty "$link" \
    --record "$state/record" --pwm 3,11 >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 100); do
    [ -e "$link" ] && break
    sleep 0.1
done
echo "32768 0 0" >"$state/stick"
SCRIPTED_JOYSTICK_LIVE=$(printf 'Z:%s' "$state/stick" | sed 's|/|\\|g') \
    "$WINELOADER" "$build/scripted/DorvaneJoystick.exe" --brick board --port COM5 </dev/null >/dev/null 2>&1 &
pids+=("$!")
# Long enough to start, find the board (it answers after its boot) and drive.
for _ in $(seq 200); do
    grep -q "pwm 3 173" "$state/record" 2>/dev/null && break
    sleep 0.1
done
sleep 1
crop=()
[ -n "${4:-}" ] && crop=(-crop "$4" +repage)
import -display "$DISPLAY" -window root "${crop[@]}" "$out"
echo "$out"
