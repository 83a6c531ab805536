#!/usr/bin/env bash
# Starts dorvane-joystick --brick board on a board on the network (a fake
# StandardFirmataWiFi on the loopback address) that answers the handshake and
# then falls silent with its connection left open, as a Wi-Fi board out of
# range does. The program must tell of the loss in one box within a few
# seconds, stay answering, try the board again once the box is answered and
# take it back when it answers, and end at once when its window is closed.
#   silent-board.sh PROGRAM
set -euo pipefail

program=$1
. "$(dirname "$0")/desktop.sh"
make_work silent-board
start_display

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

start_openbox

# The first connection is answered until the handshake is over, then never
# again; later ones are answered throughout. Logs "accept N", "handshaken N",
# "silent" and "stop-heard" (a firmware question after the link was open:
# closing asks one).
cat >"$work/board.py" <<'PY'
import socket, sys, threading
log = open(sys.argv[1], 'a', buffering=1)
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen()
with open(sys.argv[2], 'w') as f:
    f.write(str(server.getsockname()[1]))

def sysex(command, data):
    return bytes([0xF0, command, *data, 0xF7])

NAME = b'StandardFirmataWiFi.ino'
FIRMWARE = sysex(0x79, [2, 5] + [b for c in NAME for b in (c & 0x7F, c >> 7)])
VERSION = bytes([0xF9, 2, 5])
# Twenty pins, each an input, an output and a PWM pin.
CAPABILITIES = sysex(0x6C, [0, 1, 1, 1, 3, 8, 0x7F] * 20)

def serve(connection, number):
    answering, handshaken = True, False
    data = b''
    while True:
        chunk = connection.recv(4096)
        if not chunk:
            return
        data += chunk
        while data:
            if data[0] == 0xF9:
                if answering:
                    connection.sendall(VERSION)
                data = data[1:]
            elif data[0] == 0xF0:
                end = data.find(0xF7)
                if end < 0:
                    break
                command = data[1] if len(data) > 1 else None
                data = data[end + 1:]
                if command == 0x79:
                    if handshaken:
                        log.write('stop-heard\n')
                    if answering:
                        connection.sendall(FIRMWARE)
                elif command == 0x6B and answering:
                    connection.sendall(CAPABILITIES)
                    handshaken = True
                    log.write('handshaken %d\n' % number)
                    if number == 1:
                        answering = False
                        log.write('silent\n')
            else:
                data = data[1:]

number = 0
while True:
    connection, _ = server.accept()
    number += 1
    log.write('accept %d\n' % number)
    threading.Thread(target=serve, args=(connection, number), daemon=True).start()
PY

seen() {
    grep -q "^$1\$" "$log"
}

# Waits up to $2 tenths of a second for the log line $1.
wait_for() {
    for _ in $(seq "$2"); do
        seen "$1" && return 0
        sleep 0.1
    done
    return 1
}

windows_named() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true
}

log="$work/board.log"
: >"$log"
python3 "$work/board.py" "$log" "$work/port" &
pids+=($!)
for _ in $(seq 50); do
    [ -s "$work/port" ] && break
    sleep 0.1
done

"$program" --brick board --virtual-stick --port "tcp://127.0.0.1:$(cat "$work/port")" >"$work/program.out" 2>&1 &
app=$!
pids+=("$app")

wait_for silent 200 || fail "the board was not found"
# Two seconds of silence lose the link; the deadline leaves room for a busy machine.
boxes=0
for _ in $(seq 150); do
    boxes=$(windows_named 'Dorvane Joystick' | wc -l)
    [ "$boxes" -ge 2 ] && break
    sleep 0.1
done
[ "$boxes" -ge 2 ] || fail "no box told that the board fell silent"

# The box is answered: the program tries the board again by itself, and the
# board, answering this time, is taken back without another box.
xdotool key --clearmodifiers Return
wait_for "accept 2" 100 || fail "the board was not tried again"
wait_for "handshaken 2" 100 || fail "the board was not asked what it is again"
sleep 1
boxes=$(windows_named 'Dorvane Joystick' | wc -l)
[ "$boxes" -eq 1 ] || fail "$boxes windows named Dorvane Joystick once the board answered again, not 1"
kill -0 "$app" 2>/dev/null || fail "the program ended"

main=$(windows_named 'Dorvane Joystick' | head -1)
xdotool windowactivate --sync "$main" key --clearmodifiers alt+F4
await_exit "$app" 20 || fail "the program did not end within 2 s of its window's close"
[ "$status" = 0 ] || fail "exit status $status, not 0"
seen stop-heard || fail "the board taken back heard no stop at the close"

if [ "$failures" -gt 0 ]; then
    sed 's/^/  board: /' "$log" >&2
    sed 's/^/  program: /' "$work/program.out" >&2
    exit 1
fi
echo "a board that fell silent was told of once, tried again and taken back, and the program closed"
