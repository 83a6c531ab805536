#!/usr/bin/env bash
# DorvaneJoystick.exe --brick board under Wine against the real StandardFirmata image
# on the Linux build's emulated Uno, which the ports fixture gives the test prefix as
# COM5. This script plays the board's side: it starts the emulator with the shield's
# and the buttons' pins watched (or, for the other drivers, those board_driver names
# when it plugs a board in), does what board_driver asks of the board (a reset, an
# unplug, a plug in again under the same name) through request files, and for the tcp row puts ser2net between, configured
# as the README shows. board_driver works the program and checks the pins.
#   board-test.sh run <wine-state> <ports-state> <board_driver.exe> <exe> <row>
# Rows without a board (the command line's) start none. Exits 77 with "SKIPPED:
# reason" where the ports fixture could not set the board up, or ser2net is missing.
set -euo pipefail

[ "$1" = run ] || { echo "usage: $0 run <wine-state> <ports-state> <board_driver.exe> <exe> <row>" >&2; exit 2; }
wine_state=$2
ports_state=$3
driver=$4
exe=$5
row=$6
link=$ports_state/uno
[ -f "$ports_state/emulator" ] && emulator=$(cat "$ports_state/emulator")
. "$(dirname "$0")/../lib/testing.sh"

use_wine_prefix "$wine_state"
# The scripted winmm.dll beside the exe, for the whole run as Wine's loader takes it.
export WINEDLLOVERRIDES=winmm=n,b

needs_board=1
case "$row" in
help | version | unknown_brick | port_without_board | too_many_ports | bad_wiring | search_close) needs_board=0 ;;
esac
if [ $needs_board -eq 1 ]; then
    [ -f "$ports_state/skip" ] && skip "$(cat "$ports_state/skip")"
    hex=$(cat "$ports_state/hex")
    if [ "$row" = failsafe ] || [ "$row" = drivers_failsafe ]; then
        # Our own firmware, beside StandardFirmata's image in the Linux build.
        hex=$(dirname "$hex")/DorvaneFirmata.hex
        [ -f "$hex" ] || skip "no $hex: the Linux build makes it (firmware_image) where the AVR toolchain is installed"
    fi
    [ "$row" != tcp ] || command -v ser2net >/dev/null || skip "ser2net is not installed"
fi

make_work "board-$row" "$ports_state"

starts=0
# Each start has a record of its own, named to the driver in record-path. The pins
# watched are the shield's and the buttons', or those the driver names.
plug_board() {
    [ $# -gt 0 ] || set -- --digital 12,13,9,8,4,7 --pwm 3,11
    starts=$((starts + 1))
    start_board "$link" "$hex" --record "$work/board-$starts.record" "$@" --adc-control "$work/adc"
    echo "$record" >"$work/record-path"
}

port=COM5
# The drivers' rows plug in a board of their own for each wiring they walk.
if [ $needs_board -eq 1 ] && [ "${row#drivers}" = "$row" ]; then
    plug_board
    if [ "$row" = tcp ]; then
        start_bridge "$link"
        port=$bridge_url
    fi
fi

if [ "$row" = search_close ]; then
    # Two boards on the network that take the connection and never answer: the
    # search waits on the first while the window is closed, and must never reach the second.
    start_fake_tcp_board silent "$work/listener.log" 2
    port="tcp://127.0.0.1:${fake_ports[0]} --port tcp://127.0.0.1:${fake_ports[1]}"
fi

driver_row=$row
[ "$row" = tcp ] && driver_row=drive
timeout -k 5 280 "$WINELOADER" "$driver" "$exe" "$(windows_path "$work")" "$driver_row" "$port" </dev/null \
    >"$work/driver.log" 2>&1 &
driver_pid=$!
pids+=("$driver_pid")

# What the driver asks of the board, until it is done: a request file, answered
# with a done file.
request_or_end() {
    [ -f "$work/request" ] || ! kill -0 "$driver_pid" 2>/dev/null
}
while kill -0 "$driver_pid" 2>/dev/null; do
    wait_until 300 request_or_end || true
    [ -f "$work/request" ] || continue
    # Written in text mode under Wine: CRLF.
    request=$(tr -d '\r\n' <"$work/request")
    rm -f "$work/request"
    case "$request" in
    reset) kill -USR1 "$board" ;;
    unplug) stop_board ;;
    # The volts at the board's analog inputs: "adc A0=2.5".
    adc\ *) echo "${request#adc }" >"$work/adc.next" && mv "$work/adc.next" "$work/adc" ;;
    plug) plug_board ;;
    # shellcheck disable=SC2086 # the emulator's options, split as the driver wrote them
    plug\ *) plug_board ${request#plug } ;;
    # A run for pictures (DORVANE_BOARD_SHOTS names their folder) pictures the screen.
    picture\ *) [ -z "${DORVANE_BOARD_SHOTS:-}" ] || import -display "$DISPLAY" -window root \
        "$DORVANE_BOARD_SHOTS/${request#picture }.png" ;;
    *) echo "unknown request: $request" ;;
    esac
    touch "$work/done"
done
status=0
wait "$driver_pid" || status=$?
tr -d '\r' <"$work/driver.log"
exit "$status"
