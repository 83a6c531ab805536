#!/usr/bin/env bash
# Builds the DorvaneFirmata sketch for an Arduino Uno (ATmega328P at 16 MHz) with Debian's AVR
# toolchain and Arduino core, as the Arduino IDE would, into an Intel hex image for avrdude or
# simavr. Refuses an image that would not fit the Uno's flash (beside its bootloader) or that
# leaves too little of its 2 KB of RAM for the stack.
#   build-uno.sh OUTPUT.hex
set -euo pipefail

out=${1:?usage: $0 OUTPUT.hex}
sketch_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/DorvaneFirmata" && pwd)
arduino=${ARDUINO_AVR_DIR:-/usr/share/arduino/hardware/arduino/avr}
core=$arduino/cores/arduino
variant=$arduino/variants/standard
# The Uno's flash less the 512 bytes of its bootloader; RAM less a quarter for the stack.
flash_limit=32256
ram_limit=1536

for tool in avr-gcc avr-g++ avr-gcc-ar avr-objcopy avr-size; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found (scripts/install-deps.sh linux installs gcc-avr)" >&2; exit 1; }
done
[ -f "$core/Arduino.h" ] || { echo "$0: no Arduino core at $core (scripts/install-deps.sh linux installs arduino-core-avr)" >&2; exit 1; }

target=(-mmcu=atmega328p -DF_CPU=16000000L -DARDUINO=10819 -DARDUINO_AVR_UNO -DARDUINO_ARCH_AVR)
includes=(-I"$core" -I"$variant")
# The IDE's flags for this core (its platform.txt), less link-time optimisation.
cflags=(-c -g -Os -std=gnu11 -ffunction-sections -fdata-sections "${target[@]}" "${includes[@]}")
cxxflags=(-c -g -Os -std=gnu++11 -fpermissive -fno-exceptions -ffunction-sections -fdata-sections
          -fno-threadsafe-statics "${target[@]}" "${includes[@]}")
# The sketch's own files: warnings on, and none allowed.
own=(-Wall -Wextra -Werror -fno-permissive)

work=${out%.hex}.build
rm -rf "$work"
mkdir -p "$work/core" "$(dirname "$out")"

# The core as the IDE builds it: its own warnings are not ours to fix.
for source in "$core"/*.c "$core"/*.cpp "$core"/*.S; do
    object=$work/core/$(basename "$source").o
    case $source in
        *.c) avr-gcc "${cflags[@]}" -w "$source" -o "$object" ;;
        # Debian's gcc-avr 5 gives C++ no DECIMAL_DIG, which the core's WString.cpp wants.
        *.cpp) avr-g++ "${cxxflags[@]}" -w -DDECIMAL_DIG=__DECIMAL_DIG__ "$source" -o "$object" ;;
        *.S) avr-gcc -c -g -x assembler-with-cpp "${target[@]}" "${includes[@]}" "$source" -o "$object" ;;
    esac
done
avr-gcc-ar rcs "$work/core.a" "$work"/core/*.o

# The libraries the sketch includes, as the IDE builds them: the core's Wire, for I2C.
wire=$arduino/libraries/Wire/src
[ -f "$wire/Wire.h" ] || { echo "$0: no Wire library at $wire (scripts/install-deps.sh linux installs arduino-core-avr)" >&2; exit 1; }
mkdir -p "$work/libraries"
avr-g++ "${cxxflags[@]}" -w -I"$wire" -I"$wire/utility" "$wire/Wire.cpp" -o "$work/libraries/Wire.cpp.o"
avr-gcc "${cflags[@]}" -w -I"$wire/utility" "$wire/utility/twi.c" -o "$work/libraries/twi.c.o"
includes+=(-I"$wire")
cxxflags+=(-I"$wire")

# The IDE compiles a sketch as C++ with the core's header put first.
{
    echo '#include <Arduino.h>'
    echo "#line 1 \"$sketch_dir/DorvaneFirmata.ino\""
    cat "$sketch_dir/DorvaneFirmata.ino"
} >"$work/DorvaneFirmata.ino.cpp"
objects=()
for source in "$work/DorvaneFirmata.ino.cpp" "$sketch_dir"/*.cpp; do
    object=$work/$(basename "$source").o
    avr-g++ "${cxxflags[@]}" "${own[@]}" -I"$sketch_dir" "$source" -o "$object"
    objects+=("$object")
done

elf=$work/DorvaneFirmata.elf
avr-gcc -Os -g -Wl,--gc-sections -mmcu=atmega328p -o "$elf" "${objects[@]}" "$work"/libraries/*.o "$work/core.a" -lm

read -r text data bss < <(avr-size -A "$elf" | awk '$1==".text"{t=$2} $1==".data"{d=$2} $1==".bss"{b=$2} END{print t+0, d+0, b+0}')
flash=$((text + data))
ram=$((data + bss))
if [ "$flash" -gt "$flash_limit" ] || [ "$ram" -gt "$ram_limit" ]; then
    echo "$0: the image needs $flash bytes of flash (at most $flash_limit) and $ram bytes of RAM (at most $ram_limit)" >&2
    exit 1
fi
avr-objcopy -O ihex -R .eeprom "$elf" "$out.tmp"
mv "$out.tmp" "$out"
echo "$out: $flash bytes of flash, $ram bytes of RAM before the stack"
