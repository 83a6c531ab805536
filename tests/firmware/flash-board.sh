#!/usr/bin/env bash
# scripts/flash-board.sh without hardware: its arguments, a device that is not there, an image
# that is not there, and an emulated Uno whose serial port answers no bootloader (it runs the
# firmware itself), where avrdude must fail and the script say what to check.
#   flash-board.sh SCRIPT UNO_EMULATOR IMAGE
set -euo pipefail

script=$1
emulator=$2
image=$3
. "$(dirname "$0")/../lib/testing.sh"
make_work flash-board

# expect NAME STATUS PATTERN -- COMMAND...: the command exits STATUS and prints PATTERN.
expect() {
    local name=$1 status=$2 pattern=$3
    shift 4
    local actual=0
    "$@" >"$work/out" 2>&1 || actual=$?
    if [ "$actual" -ne "$status" ] || ! grep -qE -- "$pattern" "$work/out"; then
        row=$name fail "exit $actual (expected $status), output:"$'\n'"$(sed 's/^/    /' "$work/out")"
    fi
}

expect help 0 'Arduino Uno, or a Nano with the new bootloader' -- bash "$script" --help
expect unknown-option 2 'unknown option --baud' -- bash "$script" --baud 9600
expect two-devices 2 'one device only' -- bash "$script" /dev/ttyACM0 /dev/ttyACM1
expect missing-device 1 "no device $work/ttyNone: is the board plugged in" -- bash "$script" --image "$image" "$work/ttyNone"
expect not-a-device 1 'is not a serial device' -- bash "$script" --image "$image" "$work"
expect missing-image 1 'no image at /nonexistent.hex: build it with' -- bash "$script" --image /nonexistent.hex "$work/ttyNone"

if [ ! -f "$image" ]; then
    [ "$failures" -eq 0 ] || exit 1
    skip "no DorvaneFirmata image at $image for the upload cases"
fi

start_board "$work/ttyUno" "$image"

# One attempt instead of avrdude's ten keeps each case to seconds.
expect no-bootloader 1 'avrdude could not upload to .*needs --old-bootloader' -- \
    timeout 120 bash "$script" --image "$image" "$work/ttyUno" -- -x attempts=1
expect old-bootloader-rate 1 'Overriding Baud Rate +: 57600' -- \
    timeout 120 bash "$script" --old-bootloader --image "$image" "$work/ttyUno" -- -x attempts=1 -v

finish "flash-board.sh: every case passed"
