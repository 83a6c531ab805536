#!/usr/bin/env bash
# DorvaneJoystick.exe --brick board under Wine against the real StandardFirmata image
# on the Linux build's emulated Uno, which the ports fixture gives the test prefix as
# COM5. This script plays the board's side: it starts the emulator with the shield's
# and the buttons' pins watched, does what board_driver asks of the board (a reset, an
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
skip_code=77
link=$ports_state/uno

skip() {
    echo "SKIPPED: $1"
    exit $skip_code
}
windows_path() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }

[ -f "$wine_state/skip" ] && skip "$(cat "$wine_state/skip")"
# shellcheck disable=SC1091
source "$wine_state/env"
export WINEPREFIX=$DORVANE_PREFIX WINEDEBUG=-all
# The scripted winmm.dll beside the exe, for the whole run as Wine's loader takes it.
export WINEDLLOVERRIDES=winmm=n,b

needs_board=1
case "$row" in
help | version | unknown_brick | port_without_board | too_many_ports | bad_wiring | search_close) needs_board=0 ;;
esac
if [ $needs_board -eq 1 ]; then
    [ -f "$ports_state/skip" ] && skip "$(cat "$ports_state/skip")"
    emulator=$(cat "$ports_state/emulator")
    hex=$(cat "$ports_state/hex")
    if [ "$row" = failsafe ]; then
        # Our own firmware, beside StandardFirmata's image in the Linux build.
        hex=$(dirname "$hex")/DorvaneFirmata.hex
        [ -f "$hex" ] || skip "no $hex: the Linux build makes it (firmware_image) where the AVR toolchain is installed"
    fi
fi

work=$(mktemp -d "$ports_state/board-$row.XXXXXX")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

starts=0
# Each start has a record of its own, named to the driver in record-path.
start_board() {
    starts=$((starts + 1))
    local record=$work/board-$starts.record
    "$emulator" --firmware "$hex" --pty "$link" --record "$record" \
        --digital 12,13,9,8,4,7 --pwm 3,11 2>>"$work/emulator.log" &
    board=$!
    pids+=("$board")
    for _ in $(seq 300); do
        if [ -s "$record" ] && [ -e "$link" ]; then
            echo "$record" >"$work/record-path"
            return 0
        fi
        sleep 0.1
    done
    echo "the emulated board did not start:"
    cat "$work/emulator.log"
    exit 1
}
stop_board() {
    kill "$board"
    wait "$board" || true
    # Gone while unplugged: the name leads to the new board once it is back.
    rm -f "$link"
}

port=COM5
if [ $needs_board -eq 1 ]; then
    start_board
    if [ "$row" = tcp ]; then
        command -v ser2net >/dev/null || skip "ser2net is not installed"
        tcp_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        cat >"$work/ser2net.yaml" <<YAML
connection: &vehicle
  accepter: tcp,127.0.0.1,$tcp_port
  connector: serialdev,$link,57600n81,local
  options:
    kickolduser: true
YAML
        ser2net -n -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 &
        pids+=("$!")
        for _ in $(seq 100); do
            (exec 3<>"/dev/tcp/127.0.0.1/$tcp_port") 2>/dev/null && break
            sleep 0.1
        done
        port=tcp://127.0.0.1:$tcp_port
    fi
fi

if [ "$row" = search_close ]; then
    # Two boards on the network that take the connection and never answer: the
    # search waits on the first while the window is closed, and must never reach the second.
    cat >"$work/listener.py" <<'PY'
import socket, sys, threading
log = open(sys.argv[1], 'a', buffering=1)
servers = []
for _ in range(2):
    server = socket.socket()
    server.bind(('127.0.0.1', 0))
    server.listen()
    servers.append(server)
with open(sys.argv[2], 'w') as f:
    f.write(' '.join(str(s.getsockname()[1]) for s in servers))
def serve(index, server):
    while True:
        connection, _ = server.accept()
        log.write('accept %d\n' % (index + 1))
        threading.Thread(target=lambda c: [None for _ in iter(lambda: c.recv(4096), b'')], args=(connection,),
                         daemon=True).start()
for index, server in enumerate(servers):
    threading.Thread(target=serve, args=(index, server), daemon=True).start()
threading.Event().wait()
PY
    : >"$work/listener.log"
    python3 "$work/listener.py" "$work/listener.log" "$work/listening" &
    pids+=("$!")
    for _ in $(seq 100); do
        [ -s "$work/listening" ] && break
        sleep 0.1
    done
    # The file has no line end: read says so, having read it.
    read -r first second <"$work/listening" || true
    port="tcp://127.0.0.1:$first --port tcp://127.0.0.1:$second"
fi

driver_row=$row
[ "$row" = tcp ] && driver_row=drive
timeout -k 5 280 "$WINELOADER" "$driver" "$exe" "$(windows_path "$work")" "$driver_row" "$port" </dev/null \
    >"$work/driver.log" 2>&1 &
driver_pid=$!
pids+=("$driver_pid")

# What the driver asks of the board, until it is done.
while kill -0 "$driver_pid" 2>/dev/null; do
    if [ -f "$work/request" ]; then
        # Written in text mode under Wine: CRLF.
        request=$(tr -d '\r\n' <"$work/request")
        rm -f "$work/request"
        case "$request" in
        reset) kill -USR1 "$board" ;;
        unplug) stop_board ;;
        plug) start_board ;;
        # A run for pictures (DORVANE_BOARD_SHOTS names their folder) pictures the screen.
        picture\ *) [ -z "${DORVANE_BOARD_SHOTS:-}" ] || import -display "$DISPLAY" -window root \
            "$DORVANE_BOARD_SHOTS/${request#picture }.png" ;;
        *) echo "unknown request: $request" ;;
        esac
        touch "$work/done"
    fi
    sleep 0.05
done
status=0
wait "$driver_pid" || status=$?
tr -d '\r' <"$work/driver.log"
exit "$status"
