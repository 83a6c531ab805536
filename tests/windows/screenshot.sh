#!/usr/bin/env bash
# Pictures the Windows program's window under Wine and Xvfb, against the test
# stand-in control, in a throwaway prefix. Needs a built build dir (by default
# build/windows, or build/windows-x64 where the machine cannot run 32-bit code)
# and imagemagick's import. A crop geometry (WxH+X+Y) keeps part of the screen.
#   tests/windows/screenshot.sh shot.png [build-dir] [geometry]
set -euo pipefail

out=$(realpath -m "${1:?usage: $0 shot.png [build-dir]}")
build=$(realpath "${2:-build/windows}")
here=$(dirname "$(realpath "$0")")
. "$here/../lib/desktop.sh"
make_work screenshot
own_wine_prefix "$build"
"$WINELOADER" "$build/DorvaneJoystick.exe" </dev/null >/dev/null 2>&1 &
pids+=("$!")
# Started, the window shown and the first poll tick run: the screen stands still.
crop=()
[ -n "${3:-}" ] && crop=(-crop "$3" +repage)
still_picture "$out" "${crop[@]}"
echo "$out"
