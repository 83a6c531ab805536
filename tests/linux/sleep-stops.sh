#!/usr/bin/env bash
# The computer about to sleep stops the vehicle: a fake logind on a bus of its own
# (fake-logind.py) hands the program its delay lock, then says PrepareForSleep
# while the program drives the emulated Uno forward with button 1's pin high. By
# the time the program gives the lock back, each driver is stopped (every PWM at 0,
# a bridge's inputs and its standby low, a servo at its stop pulse) and the pin low.
# On waking it takes the lock again, and the stick held as it was drives nothing
# until it moves. Once on each kit named (testing.sh's kits, all of them unless named).
#   sleep-stops.sh PROGRAM UNO_EMULATOR FIRMWARE_HEX [KIT...]
# Exits 77 with "SKIPPED: reason" where the firmware image or python3-dbus is missing.
set -euo pipefail

program=$1
emulator=$2
hex=$3
shift 3
here=$(dirname "$0")
. "$here/../lib/desktop.sh"
[ "$#" -eq 0 ] || kits=("$@")
[ -f "$hex" ] || skip "$(cat "$(dirname "$hex")/skip-reason" 2>/dev/null || echo "no StandardFirmata image at $hex")"
# Debian's own Python, whose packages these are, whatever python3 comes first on the PATH.
python=/usr/bin/python3
"$python" -c 'import dbus, gi' 2>/dev/null || skip "python3-dbus and python3-gi are needed for the fake logind"

make_work sleep-stops
events=$work/logind.log

# The fake logind's log holds $2 lines equal to $1.
has_event() {
    local count
    count=$(grep -cx "$1" "$events" 2>/dev/null) || true
    [ "${count:-0}" -ge "$2" ]
}
wait_for_event() {
    wait_until 30 has_event "$1" "$2"
}

# The bus, as a system bus is to the program: anyone may own a name and call anything.
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >/dev/null 2>&1 &
pids+=($!)
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/bus
wait_until 30 test -S "$work/bus" || { fail "the bus did not start"; exit 1; }
"$python" "$here/fake-logind.py" "$events" 2>"$work/logind.err" &
pids+=($!)
wait_for_event ready 1 || { cat "$work/logind.err" >&2; fail "the fake logind did not start"; exit 1; }
sleep_now() {
    dbus-send --bus="$DBUS_SYSTEM_BUS_ADDRESS" --print-reply --dest=org.freedesktop.login1 \
        /org/freedesktop/login1 org.dorvane.FakeLogind.Sleep "boolean:$1" >/dev/null
}

lock="inhibit sleep|Dorvane Joystick|Stop the vehicle before the computer sleeps|delay"
for kit in "${kits[@]}"; do
    use_kit "$kit"
    # Each program's events alone: the last one's locks were all given back as it ended.
    : >"$events"
    kit_wiring "$work/board.conf"
    start_display
    start_openbox
    start_board "$work/ttyACM0" "$hex" --record "$work/$kit.record" "${kit_watch[@]}"
    "$program" --brick board --port "$work/ttyACM0" --board-config "$work/board.conf" --virtual-stick \
        >"$work/$kit.out" 2>&1 &
    app=$!
    pids+=("$app")

    wait_for_event "$lock" 1 || fail "the program took no delay lock on sleep"
    brick=$(wait_for_window Brick) || { fail "the Brick window did not show"; exit 1; }
    # The main window comes once the search has found the board.
    wait_for_window "$program_title" >/dev/null || fail "the main window did not show"
    activate "$brick" || fail "the Brick window did not take the keys"
    wait_until 30 pins_are "$kit_set_up" || fail "the board was not set up ($(pins_shown "$kit_set_up"))"
    xdotool keydown Up
    wait_until 30 pins_are "$kit_forward" || fail "the outputs did not run forward ($(pins_shown "$kit_forward"))"
    xdotool key 1
    wait_for_value digital "$kit_horn" 1 || fail "button 1 did not set its pin"

    sleep_now true
    wait_for_event released 1 || fail "the lock was not given back before sleep"
    # Given back only once the board had its stop, which goes out in one write: a servo's
    # pulse, told as it ends, follows.
    stopped_at_once=$(without_servos "$kit_stopped")
    pins_are "$stopped_at_once" ||
        fail "a driver was not stopped as the lock was given back ($(pins_shown "$kit_stopped"))"
    [ "$stopped_at_once" = "$kit_stopped" ] || wait_until 30 pins_are "$kit_stopped" ||
        fail "a servo did not come to its stop pulse ($(pins_shown "$kit_stopped"))"
    value_is digital "$kit_horn" 0 || fail "button 1's pin was still high as the lock was given back"

    sleep_now false
    wait_for_event "$lock" 2 || fail "the program did not take the lock again on waking"
    # The stick still held forward: the vehicle stays stopped, however long.
    expect_nothing_for 3 "the held stick drove again after waking" pins_are "$kit_stopped"
    # Pulled back, a change whatever the poll ticks saw of the key's release, it drives.
    xdotool keyup Up keydown Down
    wait_until 30 pins_are "$kit_backward" ||
        fail "the stick, pulled back, did not drive ($(pins_shown "$kit_backward"))"
    xdotool keyup Down

    kill -TERM "$app"
    await_exit "$app" 10 || fail "the program did not end"
    wait_for_event released 2 || fail "the lock taken on waking was not given back as the program ended"
    if grep -qi "sleep" "$work/$kit.out"; then
        fail "the program complained: $(grep -i sleep "$work/$kit.out")"
    fi
    [ "$failures" -gt 0 ] && sed 's/^/  program: /' "$work/$kit.out" >&2
    stop_board
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
done
kit=

finish "sleep stopped each driver before the lock was given back, and waking drove nothing"
