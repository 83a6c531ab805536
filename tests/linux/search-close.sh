#!/usr/bin/env bash
# Starts dorvane-joystick --brick board on a port whose device never answers (a
# TCP listener that accepts and says nothing), closes one of its windows while
# the board is searched for, at start-up or in a search run again from the Brick
# window, or sends it SIGTERM then, and checks that the program ends at once:
# exit code 0 for a close, 143 for the signal.
#   search-close.sh PROGRAM
set -euo pipefail

program=$1
. "$(dirname "$0")/../lib/desktop.sh"
make_work search-close
start_display
start_openbox

# How many connections the fake board took ("accept"), or saw closed ("close").
count() {
    grep -c "^$1 " "$log" || true
}
counted() {
    [ "$(count "$1")" -ge "$2" ]
}

# A click on "Search again", in the Brick window's lower left corner once the
# search has ended, and the board connected to once more. A click that came before
# the button is answered by nothing, and one while the search runs starts none:
# clicked again until the search connects.
search_again() {
    local height
    height=$(xwininfo -id "$brick" | awk '/^ *Height:/ { print $NF }')
    xdotool windowactivate --sync "$brick" mousemove --window "$brick" 55 $((height - 23)) click 1
    wait_until 2 counted accept 2
}

for row in start-up-brick start-up-sigterm again-main again-brick again-sigterm; do
    log="$work/$row.log"
    start_fake_tcp_board silent "$log"

    "$program" --brick board --port "tcp://127.0.0.1:${fake_ports[0]}" --virtual-stick >"$work/$row.out" 2>&1 &
    app=$!
    # The main window comes on the screen once the first search has ended; the
    # Brick window shows the search.
    brick=$(wait_for_window Brick) || brick=
    if [ -z "$brick" ]; then
        fail "the Brick window did not show"
        kill "$app" 2>/dev/null || true
        stop_fake_tcp_board
        continue
    fi
    wait_until 30 counted accept 1 || fail "the search did not connect"

    if [[ $row == again-* ]]; then
        # The first search gives up on the silent port after a few seconds, and
        # the Brick window offers the search again.
        wait_until 30 counted close 1 || fail "the first search did not end"
        main=$(wait_for_window "$program_title") || fail "the main window did not show"
        wait_until 30 search_again || fail "Search again did not connect"
    fi
    expected_status=0
    case $row in
        *-main) close_window "$main" ;;
        *-brick) close_window "$brick" ;;
        *-sigterm) kill -TERM "$app"; expected_status=143 ;;
    esac

    # The search gives up on the silent port 4 s after it connected: a program
    # that waited for that ended only then. A close abandons it within a poll of
    # its wait; the time until then is room for a busy machine, less a little for
    # the listener's own delay in telling of the connection.
    await_exit "$app" 10 || fail "the program did not end within 10 s"
    ended=$(date +%s%N)
    connected=$(awk '$1 == "accept" { t = $4 } END { print t }' "$log")
    took=$(((ended - connected) / 1000000))
    echo "($row) the program ended ${took} ms after the search connected"
    [ "$took" -lt 3700 ] || fail "the program ended ${took} ms after the search connected: it waited for the search"
    [ "$status" = "$expected_status" ] || fail "exit status $status, not $expected_status"
    stop_fake_tcp_board
    [ "$failures" -gt 0 ] && sed 's/^/  program: /' "$work/$row.out" >&2
done

finish "a close during each search ended the program"
