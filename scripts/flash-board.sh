#!/usr/bin/env bash
# Uploads the DorvaneFirmata image to an Arduino Uno, or a Nano, through its bootloader with
# avrdude, over the board's USB serial port.
#   flash-board.sh [--old-bootloader] [--image HEX] [DEVICE] [-- AVRDUDE-OPTION...]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
image=$root/build/linux/firmware/DorvaneFirmata.hex
baud=115200
board="an Arduino Uno, or a Nano with the new bootloader (ATmega328P, 115200 baud)"
device=
extra=()

usage() {
    cat <<USAGE
usage: $0 [--old-bootloader] [--image HEX] [DEVICE] [-- AVRDUDE-OPTION...]

Uploads the DorvaneFirmata image ($image by default) with avrdude to
$board
on DEVICE, by default the first /dev/ttyACM* or /dev/ttyUSB* device.

  --old-bootloader  a Nano with the old bootloader (ATmega328P, 57600 baud): the Arduino IDE
                    calls it "ATmega328P (Old Bootloader)"
  --image HEX       upload this image instead
  -- ...            passed on to avrdude (for instance -v)

Build the image first: cmake --preset linux && cmake --build --preset linux --target firmware_image
USAGE
}

fail() {
    echo "$0: $1" >&2
    exit "${2:-1}"
}

while [ $# -gt 0 ]; do
    case $1 in
        -h | --help) usage; exit 0 ;;
        --old-bootloader)
            baud=57600
            board="an Arduino Nano with the old bootloader (ATmega328P, 57600 baud)"
            ;;
        --image)
            [ $# -ge 2 ] || fail "--image needs a file" 2
            image=$2
            shift
            ;;
        --) shift; extra=("$@"); break ;;
        -*) fail "unknown option $1 (see --help)" 2 ;;
        *)
            [ -z "$device" ] || fail "one device only: $device or $1?" 2
            device=$1
            ;;
    esac
    shift
done

command -v avrdude >/dev/null || fail "avrdude is not installed (scripts/install-deps.sh linux installs it)"
[ -f "$image" ] || fail "no image at $image: build it with cmake --preset linux && cmake --build --preset linux --target firmware_image"

if [ -z "$device" ]; then
    for candidate in /dev/ttyACM* /dev/ttyUSB*; do
        if [ -c "$candidate" ]; then
            device=$candidate
            break
        fi
    done
    [ -n "$device" ] || fail "no board found: no /dev/ttyACM* or /dev/ttyUSB* device. Plug the board in, or name its device."
fi
[ -e "$device" ] || fail "no device $device: is the board plugged in?"
[ -c "$device" ] || fail "$device is not a serial device"
if [ ! -r "$device" ] || [ ! -w "$device" ]; then
    fail "cannot open $device: permission denied. Join the dialout group (sudo adduser $USER dialout), then log out and in again."
fi

echo "Uploading $image to $board on $device."
if ! avrdude -p atmega328p -c arduino -b "$baud" -P "$device" -D -U "flash:w:$image:i" "${extra[@]}"; then
    hint="check that it is $board, and that no other program (dorvane-joystick, the Arduino IDE's serial monitor) holds the port"
    [ "$baud" = 57600 ] || hint="$hint; a Nano with the old bootloader needs --old-bootloader"
    fail "avrdude could not upload to $device: $hint."
fi
echo "Uploaded. The board now runs DorvaneFirmata; dorvane-joystick --brick board drives it."
