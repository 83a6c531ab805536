#!/usr/bin/env bash
# Pictures the Windows program's window under Wine and Xvfb, as the README shows it.
# Uses build/windows, or build/windows-x64 (the same sources) where this machine
# cannot run 32-bit code; needs that build and imagemagick's import.
#   scripts/screenshot-windows.sh [shot.png] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-docs/screenshots/windows.png}")
build=${2:-build/windows}
if [ -z "${2:-}" ] && ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    build=build/windows-x64
fi
mkdir -p "$(dirname "$out")"
# The window with its frame: at 233,96 as stored, 119 x 216 inside the frame.
tests/windows/screenshot.sh "$out" "$build" 126x241+232+96
