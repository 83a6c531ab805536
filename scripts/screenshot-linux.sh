#!/usr/bin/env bash
# Pictures the Linux program's main window under Xvfb, as the README and the
# AppStream data show it. Needs a built build/linux (or the build dir given),
# Xvfb, xdotool and imagemagick's import.
#   scripts/screenshot-linux.sh [shot.png] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-docs/screenshots/linux.png}")
build=$(realpath "${2:-build/linux}")
mkdir -p "$(dirname "$out")"

# shellcheck source=../tests/lib/desktop.sh
source tests/lib/desktop.sh
make_work screenshot-linux
# No window manager: the window is pictured without a frame.
start_display 1024x768
# No real joystick may change the picture.
SDL_JOYSTICK_DISABLE_UDEV=1 QT_QPA_PLATFORM=xcb "$build/dorvane-joystick" >/dev/null 2>&1 &
pids+=($!)
wait_for_window "$program_title" >/dev/null || { echo "The main window did not show." >&2; exit 1; }
# Drawn once the screen stands still.
still_picture "$work/screen.png"
import -window "$program_title" "$out"
echo "$out"
