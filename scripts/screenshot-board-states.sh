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
# shellcheck source=lib/desktop.sh
source scripts/lib/desktop.sh

out=$(realpath -m "${1:-docs/screenshots/states}")
shift || true
situations=("$@")
[ ${#situations[@]} -gt 0 ] || situations=(replug reset failsafe restart-loop suspend)
firmware=build/linux/firmware
if [ -z "${DORVANE_IN_XVFB:-}" ]; then
    desktop_build >/dev/null
    cmake --build --preset linux --target uno_emulator firmware_image >/dev/null
    tests/board/fetch-firmata.sh "$firmware"
    mkdir -p "$out"
    desktop_rerun_in_xvfb 1280x720 "$out" "${situations[@]}"
fi

desktop_start_window_manager
work=$(mktemp -d /tmp/board-states.XXXX)
board=
pids=()
cleanup() {
    desktop_stop_program
    for pid in "${pids[@]}" $board $WM_PID; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Waits until the board's record shows the pin at the value.
wait_for() {
    for _ in $(seq 200); do
        awk -v kind="$1" -v pin="$2" '$2 == kind && $3 == pin { v = $4 } END { print v }' "$work/record" 2>/dev/null |
            grep -qx "$3" && return 0
        sleep 0.05
    done
    echo "the board's $1 $2 never went to $3" >&2
    return 1
}
start_board() {
    build/linux/uno_emulator --firmware "$1" --pty "$work/ttyACM0" --record "$work/record" --pwm 3,11 \
        --digital 9 >/dev/null 2>&1 &
    board=$!
    for _ in $(seq 100); do
        [ -e "$work/ttyACM0" ] && break
        sleep 0.05
    done
}
drive() {
    xdotool windowactivate --sync "$BRICK_WINDOW" 2>/dev/null || true
    xdotool keydown Up
    wait_for pwm 3 173
}
picture() {
    desktop_picture_windows "$out/$1.png"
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
    start_board "$hex"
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
    desktop_start_program --brick board --port "$work/ttyACM0" "${extra[@]}"
    wait_for digital 9 1
    drive
    case "$situation" in
    replug)
        kill "$board"
        wait "$board" 2>/dev/null || true
        rm -f "$work/ttyACM0"
        box_shown 2
        sleep 1
        picture replug-1-unplugged
        start_board "$hex"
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
        kill -STOP "$PROGRAM_PID"
        wait_for pwm 3 0
        kill -CONT "$PROGRAM_PID"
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
    desktop_stop_program
    kill "$board" 2>/dev/null || true
    wait "$board" 2>/dev/null || true
    board=
done
