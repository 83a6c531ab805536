#!/usr/bin/env bash
# Pictures what the two windows say of the board through the situations a
# vehicle meets, on an Xvfb display with a window manager: a replug, a
# StandardFirmata reset, a failsafe stop (our own firmware's), a restart loop
# and a suspend (a fake logind on a bus of its own). The board is the emulated
# Uno the tests use; the stick is worked with the arrow keys. Writes
# SITUATION-*.png into the folder given (by default docs/screenshots/states).
#   scripts/screenshot-board-states.sh [out-dir] [situation...]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../tests/lib/desktop.sh
source tests/lib/desktop.sh

out=$(realpath -m "${1:-docs/screenshots/states}")
shift || true
situations=("$@")
[ ${#situations[@]} -gt 0 ] || situations=(replug reset failsafe restart-loop suspend)
firmware=build/linux/firmware
build_program "$emulator_name" firmware_image >/dev/null
tests/board/fetch-firmata.sh "$firmware"
mkdir -p "$out"
make_work board-states
start_display 1280x720
paint_desktop
start_openbox

# Waits until the board's record shows the pin at the value.
wait_for() {
    wait_for_value "$@"
}
plug_board() {
    start_board "$work/ttyACM0" "$1" --record "$work/record" --pwm 3,11 --digital 9
}
drive() {
    activate "$brick" || true
    xdotool keydown Up
    wait_for pwm 3 173
}
picture() {
    picture_windows "$out/$1.png"
    echo "$out/$1.png"
}
# Waits for the program's box to show, or to be gone.
box_shown() {
    for _ in $(seq 200); do
        xdotool search --onlyvisible --name '^Dorvane Joystick$' 2>/dev/null | wc -l | grep -qx "$1" && return 0
        sleep 0.05
    done
    return 1
}

for situation in "${situations[@]}"; do
    rm -f "$work/record" "$work/ttyACM0"
    hex=$firmware/StandardFirmata.cpp.hex
    [ "$situation" = failsafe ] && hex=$firmware/DorvaneFirmata.hex
    plug_board "$hex"
    extra=()
    if [ "$situation" = suspend ]; then
        cp tests/linux/fake-logind.py "$work/"
        printf '%s\n' '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"' \
            ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">' \
            "<busconfig><listen>unix:path=$work/bus</listen><auth>EXTERNAL</auth>" \
            '<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>' \
            '<allow receive_sender="*"/></policy></busconfig>' >"$work/bus.conf"
        dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >/dev/null 2>&1 &
        pids+=($!)
        export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/bus
        for _ in $(seq 100); do [ -S "$work/bus" ] && break; sleep 0.05; done
        /usr/bin/python3 "$work/fake-logind.py" "$work/logind.log" 2>/dev/null &
        pids+=($!)
        for _ in $(seq 100); do grep -qx ready "$work/logind.log" 2>/dev/null && break; sleep 0.05; done
    fi
    start_program --brick board --port "$work/ttyACM0" "${extra[@]}"
    wait_for digital 9 1
    drive
    case "$situation" in
    replug)
        stop_board
        box_shown 2
        sleep 1
        picture replug-1-unplugged
        plug_board "$hex"
        wait_for digital 9 1
        sleep 1
        picture replug-2-back
        box=$(xdotool search --onlyvisible --name '^Dorvane Joystick$' | tail -1)
        xdotool windowactivate --sync "$box" key Return 2>/dev/null || true
        box_shown 1
        picture replug-3-box-closed
        ;;
    reset)
        kill -USR1 "$board"
        wait_for pwm 3 0
        # Late in its boot of about 1.7 s: a question of the program's has gone unanswered.
        sleep 1.3
        picture reset-1-booting
        wait_for pwm 3 173
        sleep 0.5
        picture reset-2-restored
        ;;
    failsafe)
        kill -STOP "$program"
        wait_for pwm 3 0
        kill -CONT "$program"
        box_shown 2
        sleep 0.5
        picture failsafe-1-stopped
        ;;
    restart-loop)
        for _ in 1 2; do
            kill -USR1 "$board"
            wait_for pwm 3 0
            wait_for pwm 3 173
        done
        kill -USR1 "$board"
        box_shown 2
        sleep 1
        picture restart-loop-1-held
        ;;
    suspend)
        dbus-send --bus="$DBUS_SYSTEM_BUS_ADDRESS" --print-reply --dest=org.freedesktop.login1 \
            /org/freedesktop/login1 org.dorvane.FakeLogind.Sleep boolean:true >/dev/null
        wait_for pwm 3 0
        dbus-send --bus="$DBUS_SYSTEM_BUS_ADDRESS" --print-reply --dest=org.freedesktop.login1 \
            /org/freedesktop/login1 org.dorvane.FakeLogind.Sleep boolean:false >/dev/null
        sleep 1
        picture suspend-1-held
        ;;
    esac
    xdotool keyup Up
    kill "$program" 2>/dev/null || true
    await_exit "$program" 10 || true
    stop_board
done
