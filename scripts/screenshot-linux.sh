#!/usr/bin/env bash
# Pictures the Linux program's main window under Xvfb, as the README and the
# AppStream data show it. Needs a built build/linux (or the build dir given),
# xvfb-run, xwininfo and imagemagick's import.
#   scripts/screenshot-linux.sh [shot.png] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-docs/screenshots/linux.png}")
build=$(realpath "${2:-build/linux}")
mkdir -p "$(dirname "$out")"

# Xvfb has no window manager, so the window is pictured without a frame.
xvfb-run -a -s '-screen 0 1024x768x24' bash -s "$build/dorvane-joystick" "$out" <<'EOF'
set -euo pipefail
program=$1 out=$2
# No real joystick may change the picture.
SDL_JOYSTICK_DISABLE_UDEV=1 QT_QPA_PLATFORM=xcb "$program" >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    xwininfo -name "Dorvane Joystick" >/dev/null 2>&1 && break
    sleep 0.2
done
# Long enough for the window to be drawn.
sleep 1
import -window "Dorvane Joystick" "$out"
EOF
echo "$out"
