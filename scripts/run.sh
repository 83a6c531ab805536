#!/usr/bin/env bash
# Installs what the Linux build is missing, builds dorvane-joystick and starts it
# with the arguments given: scripts/run.sh --virtual-stick
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh linux

cmake --preset linux
cmake --build --preset linux --target dorvane-joystick
exec build/linux/dorvane-joystick "$@"
