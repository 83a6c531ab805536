#!/usr/bin/env bash
# The computer about to sleep stops the vehicle: a fake logind on a bus of its own
# (fake-logind.py) hands the program its delay lock, then says PrepareForSleep
# while the program drives the emulated Uno forward with button 1's pin high. By
# the time the program gives the lock back, every PWM is 0 and the pin low. On
# waking it takes the lock again, and the stick held as it was drives nothing
# until it is let go and pushed again.
#   sleep-stops.sh PROGRAM UNO_EMULATOR FIRMWARE_HEX
# Exits 77 with "SKIPPED: reason" where the firmware image or python3-dbus is missing.
set -euo pipefail

program=$1
emulator=$2
hex=$3
if [ ! -f "$hex" ]; then
    reason=$(cat "$(dirname "$hex")/skip-reason" 2>/dev/null || echo "no StandardFirmata image at $hex")
    echo "SKIPPED: $reason"
    exit 77
fi
# Debian's own Python, whose packages these are, whatever python3 comes first on the PATH.
python=/usr/bin/python3
if ! "$python" -c 'import dbus, gi' 2>/dev/null; then
    echo "SKIPPED: python3-dbus and python3-gi are needed for the fake logind"
    exit 77
fi

here=$(dirname "$0")
. "$here/desktop.sh"
make_work sleep-stops

cat >"$work/board.conf" <<'CONF'
[A]
driver = direction-pwm
direction = 12
pwm = 3
brake = 9
[C]
driver = direction-pwm
direction = 13
pwm = 11
brake = 8
[buttons]
1 = 4
CONF

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

record=$work/board.record
events=$work/logind.log
last_value() {
    awk -v kind="$1" -v pin="$2" '$2 == kind && $3 == pin { value = $4 } END { print value }' "$record"
}
wait_for_value() {
    for _ in $(seq 300); do
        [ "$(last_value "$1" "$2")" = "$3" ] && return 0
        sleep 0.1
    done
    return 1
}
# Waits for the fake logind's log to hold $2 lines equal to $1.
wait_for_event() {
    for _ in $(seq 300); do
        local count
        count=$(grep -cx "$1" "$events" 2>/dev/null) || true
        [ "${count:-0}" -ge "$2" ] && return 0
        sleep 0.1
    done
    return 1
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
for _ in $(seq 100); do
    [ -S "$work/bus" ] && break
    sleep 0.1
done
"$python" "$here/fake-logind.py" "$events" 2>"$work/logind.err" &
pids+=($!)
wait_for_event ready 1 || { cat "$work/logind.err" >&2; fail "the fake logind did not start"; exit 1; }
sleep_now() {
    dbus-send --bus="$DBUS_SYSTEM_BUS_ADDRESS" --print-reply --dest=org.freedesktop.login1 \
        /org/freedesktop/login1 org.dorvane.FakeLogind.Sleep "boolean:$1" >/dev/null
}

start_display
start_openbox
"$emulator" --firmware "$hex" --pty "$work/ttyACM0" --record "$record" --pwm 3,11 --digital 4,9 &
pids+=($!)
for _ in $(seq 50); do
    [ -e "$work/ttyACM0" ] && break
    sleep 0.1
done
"$program" --brick board --port "$work/ttyACM0" --board-config "$work/board.conf" --virtual-stick \
    >"$work/program.out" 2>&1 &
app=$!
pids+=("$app")

lock="inhibit sleep|Dorvane Joystick|Stop the vehicle before the computer sleeps|delay"
wait_for_event "$lock" 1 || fail "the program took no delay lock on sleep"
brick=
for _ in $(seq 300); do
    brick=$(xdotool search --onlyvisible --name '^Brick$' 2>/dev/null | head -1) || true
    [ -n "$brick" ] && break
    sleep 0.1
done
[ -n "$brick" ] || { fail "the Brick window did not show"; exit 1; }
xdotool windowactivate --sync "$brick" >/dev/null 2>&1 || true
wait_for_value digital 9 1 || fail "the board was not set up"
sleep 0.5
xdotool keydown Up
wait_for_value pwm 3 173 || fail "output A did not run (pwm 3 at '$(last_value pwm 3)')"
xdotool key 1
wait_for_value digital 4 1 || fail "button 1 did not set its pin"

sleep_now true
wait_for_event released 1 || fail "the lock was not given back before sleep"
# Given back only once the board had its stop.
[ "$(last_value pwm 3)" = 0 ] || fail "output A still ran as the lock was given back (pwm 3 at '$(last_value pwm 3)')"
[ "$(last_value pwm 11)" = 0 ] || fail "output C still ran as the lock was given back"
[ "$(last_value digital 4)" = 0 ] || fail "button 1's pin was still high as the lock was given back"

sleep_now false
wait_for_event "$lock" 2 || fail "the program did not take the lock again on waking"
# The stick still held forward: the vehicle stays stopped, however long.
for _ in $(seq 30); do
    [ "$(last_value pwm 3)" = 0 ] || { fail "the held stick drove again after waking"; break; }
    sleep 0.1
done
xdotool keyup Up
sleep 0.5
xdotool keydown Up
wait_for_value pwm 3 173 || fail "the stick, pushed again, did not drive (pwm 3 at '$(last_value pwm 3)')"
xdotool keyup Up

kill -TERM "$app"
await_exit "$app" 100 || fail "the program did not end"
if grep -qi "sleep" "$work/program.out"; then
    fail "the program complained: $(grep -i sleep "$work/program.out")"
fi
[ "$failures" -gt 0 ] && sed 's/^/  program: /' "$work/program.out" >&2
[ "$failures" -eq 0 ] && echo "sleep stopped the board before the lock was given back, and waking drove nothing"
exit $((failures > 0))
