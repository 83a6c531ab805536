#!/usr/bin/env bash
# Installs what the Linux build is missing, builds dorvane-joystick and starts it
# with the arguments given: scripts/run.sh --virtual-stick
set -euo pipefail
# The program's hints name this script as it was typed, from where it was typed.
export DORVANE_JOYSTICK_RUN_SCRIPT=$0
cd "$(dirname "$0")/.."

scripts/install-deps.sh linux

# Once configured, the build step configures again by itself when a CMake file
# changed; configuring every time would only cost time.
if [ ! -f build/linux/CMakeCache.txt ] || [ ! -f build/linux/build.ninja ]; then
    echo "First run: configuring and building dorvane-joystick in build/linux."
    echo "This takes about two minutes on two cores; later runs rebuild only what changed."
    cmake --preset linux >/dev/null
fi
cmake --build --preset linux --target dorvane-joystick
exec build/linux/dorvane-joystick "$@"
