#!/usr/bin/env bash
# Builds the sketch as the Arduino IDE does (arduino-builder: its prototypes, link-time
# optimisation, every warning) for boards other than the Uno that CI's image is for, so that
# a user's board compiles too: the Nano with either bootloader, the Leonardo (USB serial, no
# serial pins to spare) and the Mega 2560 (70 pins). A warning in the sketch's own files fails.
#   ide-build.sh SKETCH.ino WORK_DIR
set -euo pipefail

sketch=$1
work=$2
command -v arduino-builder >/dev/null || { echo "SKIPPED: arduino-builder is not installed (scripts/install-deps.sh linux installs it)"; exit 77; }

failures=0
for board in arduino:avr:nano:cpu=atmega328 arduino:avr:nano:cpu=atmega328old arduino:avr:leonardo \
    arduino:avr:mega:cpu=atmega2560; do
    build=$work/${board//[:=]/-}
    rm -rf "$build"
    mkdir -p "$build"
    # Debian's gcc-avr 5 gives C++ no DECIMAL_DIG, which the core's WString.cpp wants.
    if ! arduino-builder -compile -hardware /usr/share/arduino/hardware -hardware /usr/share/arduino-builder \
        -tools /usr/bin -fqbn "$board" -build-path "$build" -ide-version 10819 -warnings all \
        -prefs "compiler.cpp.extra_flags=-DDECIMAL_DIG=__DECIMAL_DIG__" "$sketch" >"$build/log" 2>&1; then
        echo "FAIL ($board): the sketch does not build:" >&2
        grep -v '^$' "$build/log" | tail -20 >&2
        failures=$((failures + 1))
        continue
    fi
    # The builder compiles a copy of the sketch under the build path.
    if grep -qE "^($(dirname "$sketch")|$build/sketch)/.*warning" "$build/log"; then
        echo "FAIL ($board): warnings in the sketch:" >&2
        grep -E "^($(dirname "$sketch")|$build/sketch)/.*warning" "$build/log" >&2
        failures=$((failures + 1))
    fi
    grep -E '^(Sketch uses|Global variables)' "$build/log" | sed "s/^/$board: /"
done
[ "$failures" -eq 0 ]
