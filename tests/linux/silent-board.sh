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
. "$(dirname "$0")/../lib/desktop.sh"
make_work silent-board
start_display
start_openbox

# The fake board's first connection is answered until the handshake is over, then
# never again; later ones are answered throughout.
log="$work/board.log"
start_fake_tcp_board drops-out "$log"

# The board's log has a line that begins with the words given.
seen() {
    grep -qE "^$*( |\$)" "$log"
}

boxes() {
    windows_named "$program_title" | wc -l
}
boxes_are() {
    [ "$(boxes)" -eq "$1" ]
}

"$program" --brick board --virtual-stick --port "tcp://127.0.0.1:${fake_ports[0]}" >"$work/program.out" 2>&1 &
app=$!
pids+=("$app")

wait_until 30 seen silent 1 || fail "the board was not found"
main=$(wait_for_window "$program_title") || fail "the main window did not show"
# Two seconds of silence lose the link; the deadline leaves room for a busy machine.
if wait_until 30 box_shows "$main"; then
    # The box is answered: the program tries the board again by itself, and the
    # board, answering this time, is taken back without another box.
    answer_box "$(box_beside "$main")" || fail "the box did not go when answered"
    wait_until 20 seen accept 1 2 || fail "the board was not tried again"
    wait_until 20 seen handshaken 1 2 || fail "the board was not asked what it is again"
    expect_nothing_for 1 "another box showed once the board answered again" boxes_are 1
else
    fail "no box told that the board fell silent"
fi
kill -0 "$app" 2>/dev/null || fail "the program ended"

close_window "$main" || fail "the main window could not be closed"
await_exit "$app" 2 || fail "the program did not end within 2 s of its window's close"
[ "$status" = 0 ] || fail "exit status $status, not 0"
seen stop-heard 1 2 || fail "the board taken back heard no stop at the close"

if [ "$failures" -gt 0 ]; then
    sed 's/^/  board: /' "$log" >&2
    sed 's/^/  program: /' "$work/program.out" >&2
fi
finish "a board that fell silent was told of once, tried again and taken back, and the program closed"
