#!/usr/bin/env bash
# Installs what the Linux build is missing, builds the emulated Uno and our own firmware,
# and starts the board with the arguments given: scripts/emulated-uno.sh [--wiring FILE]
# (see scripts/emulated-uno.sh --help). Drive it with scripts/run.sh --brick board --port
# and the path it prints.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh linux

if [ ! -f build/linux/CMakeCache.txt ] || [ ! -f build/linux/build.ninja ]; then
    echo "First run: configuring and building the emulated Uno in build/linux."
    cmake --preset linux >/dev/null
fi
# The emulator's target builds our firmware image with it, its default firmware.
cmake --build --preset linux --target dorvane-emulated-uno
exec build/linux/dorvane-emulated-uno "$@"
