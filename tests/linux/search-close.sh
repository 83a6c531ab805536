#!/usr/bin/env bash
# Starts dorvane-joystick --brick board on a port whose device never answers (a
# TCP listener that accepts and says nothing), closes one of its windows while
# the board is searched for, at start-up or in a search run again from the Brick
# window, or sends it SIGTERM then, and checks that the program ends at once:
# exit code 0 for a close, 143 for the signal.
#   search-close.sh PROGRAM
set -euo pipefail

program=$1
. "$(dirname "$0")/desktop.sh"
make_work search-close
start_display

failures=0
fail() {
    echo "FAIL ($way): $*" >&2
    failures=$((failures + 1))
}

start_openbox

# Accepts every connection and reads what comes, answering nothing; writes
# "accept <ns since the epoch>" and "close" lines as connections come and go.
cat >"$work/listener.py" <<'PY'
import socket, sys, threading, time
log = open(sys.argv[1], 'a', buffering=1)
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen()
with open(sys.argv[2], 'w') as f:
    f.write(str(server.getsockname()[1]))
def drain(connection):
    while connection.recv(4096):
        pass
    log.write('close\n')
while True:
    connection, _ = server.accept()
    log.write('accept %d\n' % time.time_ns())
    threading.Thread(target=drain, args=(connection,), daemon=True).start()
PY

count() {
    grep -c "^$1\b" "$log" || true
}

wait_for_count() {
    local what=$1 want=$2
    for _ in $(seq 150); do
        [ "$(count "$what")" -ge "$want" ] && return 0
        sleep 0.1
    done
    return 1
}

window_id() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}

close_window() {
    xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4
}

for way in start-up-brick start-up-sigterm again-main again-brick again-sigterm; do
    log="$work/$way.log"
    : >"$log"
    rm -f "$work/port"
    python3 "$work/listener.py" "$log" "$work/port" &
    listener=$!
    pids+=("$listener")
    for _ in $(seq 50); do
        [ -s "$work/port" ] && break
        sleep 0.1
    done

    "$program" --brick board --port "tcp://127.0.0.1:$(cat "$work/port")" --virtual-stick >"$work/$way.out" 2>&1 &
    app=$!
    # The main window comes on the screen once the first search has ended; the
    # Brick window shows the search.
    brick=
    for _ in $(seq 100); do
        brick=$(window_id Brick) || true
        [ -n "$brick" ] && break
        sleep 0.1
    done
    if [ -z "$brick" ]; then
        fail "the Brick window did not show"
        kill "$app" "$listener" 2>/dev/null || true
        continue
    fi
    wait_for_count accept 1 || fail "the search did not connect"

    if [[ $way == again-* ]]; then
        # The first search gives up on the silent port after a few seconds, and
        # the Brick window offers the search again in its lower left corner.
        wait_for_count close 1 || fail "the first search did not end"
        main=
        for _ in $(seq 50); do
            main=$(window_id 'Dorvane Joystick') || true
            [ -n "$main" ] && break
            sleep 0.1
        done
        sleep 0.5
        height=$(xwininfo -id "$brick" | awk '/^ *Height:/ { print $NF }')
        xdotool windowactivate --sync "$brick" mousemove --window "$brick" 55 $((height - 23)) click 1
        wait_for_count accept 2 || fail "Search again did not connect"
    fi
    sleep 0.3
    expected_status=0
    case $way in
        *-main) close_window "$main" ;;
        *-brick) close_window "$brick" ;;
        *-sigterm) kill -TERM "$app"; expected_status=143 ;;
    esac

    # The search gives up on the silent port 4 s after it connected: a program
    # that waited for that ended only then. A close abandons it within a poll of
    # its wait; the time until then is room for a busy machine, less a little for
    # the listener's own delay in telling of the connection.
    await_exit "$app" 100 || fail "the program did not end within 10 s"
    ended=$(date +%s%N)
    connected=$(awk '$1 == "accept" { t = $2 } END { print t }' "$log")
    took=$(((ended - connected) / 1000000))
    echo "($way) the program ended ${took} ms after the search connected"
    [ "$took" -lt 3700 ] || fail "the program ended ${took} ms after the search connected: it waited for the search"
    [ "$status" = "$expected_status" ] || fail "exit status $status, not $expected_status"
    kill "$listener" 2>/dev/null || true
    wait "$listener" 2>/dev/null || true
    [ "$failures" -gt 0 ] && sed 's/^/  program: /' "$work/$way.out" >&2
done

[ "$failures" -eq 0 ] && echo "a close during each search ended the program"
exit $((failures > 0))
