#!/usr/bin/env bash
# Drives the emulated Uno with dorvane-joystick --brick board on an Xvfb display of
# its own (forward on the pad's Up key, button 1 pressed so that its pin is high),
# ends the program one way or another, and checks what every way out must leave:
# each driver stopped (every PWM at 0, brakes on, a bridge's inputs and its standby
# low, a servo at its stop pulse) and the button's pin low. Each way out runs on each
# kit named (testing.sh's kits, all of them unless named): the motor shield, a
# TB6612 whose two bridges share a standby pin, a servo beside a two-pwm bridge, the
# L293D shield.
# The rows over TCP, through ser2net configured as the README shows where ser2net
# is installed, carry the same bytes another way, and run on the motor shield alone:
# in one of them the bridge drops mid-drive and comes back, and once the program
# has the board again the stick drives it; in another the bridge stalls, and the
# board is stopped as soon as it resumes, while the loss box is still open.
# The program killed (SIGKILL, or a crash: SIGSEGV) runs no code of its own: its
# guardian stops the board, within half a second. A hang-up sent to the program's
# whole process group, as a closing terminal sends it, reaches the guardian too,
# which leaves the stop to the program. So does the program on Wayland
# (Weston on the Xvfb display) when the compositor is killed, where Weston and
# qt6-wayland are installed: Qt then ends the process at once. Every way out that is no
# bridge's drop sends the whole stop once: the guardian adds none to the program's.
# Given --failsafe, the image is our own firmware, which stops the board by
# itself when nothing comes from the program for the wiring's timeout: a stalled
# bridge stops it then, within the timeout of the last byte it heard (the
# emulator's times), and so does the program itself held by SIGSTOP; back, the
# program holds it stopped until the stick moves.
#   exit-stops.sh PROGRAM UNO_EMULATOR FIRMWARE_HEX [--failsafe] [KIT...]
# Exits 77 with "SKIPPED: reason" where the firmware image is missing.
set -euo pipefail

program=$1
emulator=$2
hex=$3
shift 3
failsafe=
named_kits=()
for argument in "$@"; do
    case $argument in
        --failsafe) failsafe=1 ;;
        *) named_kits+=("$argument") ;;
    esac
done
. "$(dirname "$0")/../lib/desktop.sh"
[ "${#named_kits[@]}" -eq 0 ] || kits=("${named_kits[@]}")
if [ ! -f "$hex" ]; then
    [ -n "$failsafe" ] && skip "no DorvaneFirmata image at $hex (gcc-avr, avr-libc and arduino-core-avr build it)"
    skip "$(cat "$(dirname "$hex")/skip-reason" 2>/dev/null || echo "no firmware image at $hex")"
fi
# The wiring's failsafe timeout, in ms.
timeout_ms=500

make_work exit-stops

# The crashes here are meant: no core to write.
ulimit -c 0

# The bytes the board received, in hex.
received() {
    awk '$2 == "rx" { printf "%02X ", $4 }' "$record"
}

# How many whole stops (kit_stop_bytes, StopAll's bytes here) the board took after output
# A last started.
stops_after_drive() {
    local bytes
    bytes=$(received)
    bytes=${bytes##*"$kit_start_bytes" }
    { grep -o "$kit_stop_bytes" <<<"$bytes" || true; } | wc -l
}

# How many pin modes the board was sent in all: each set-up of the program's, as it finds
# the board again, sends every pin's.
pin_modes() {
    received | { grep -o F4 || true; } | wc -l
}
set_up_again() {
    [ "$(pin_modes)" -gt "$1" ]
}

all_stopped() {
    pins_are "$kit_stopped"
}

# The program has ended: gone, or a zombie until this script reaps it.
program_ended() {
    [ "$(cut -d' ' -f3 "/proc/$app/stat" 2>/dev/null)" = Z ] || [ ! -e "/proc/$app" ]
}

# The motors stand still: their power at its stop, whatever the other pins say (a set-up
# raises a standby pin and an input again).
standing_still() {
    pins_are "$(power_of "$kit_stopped")"
}

# Weston on the Xvfb display, through its X11 back end, for a program that runs on
# Wayland; sets compositor and the program's Wayland environment.
start_weston() {
    local run=$work/run-$kit-$row
    mkdir -m 700 "$run"
    XDG_RUNTIME_DIR=$run weston --backend=x11-backend.so --socket=wayland-test \
        --width=1024 --height=768 --idle-time=0 >"$work/$kit-$row.weston" 2>&1 &
    compositor=$!
    pids+=("$compositor")
    wait_until 30 test -S "$run/wayland-test" || fail "weston did not start"
    wayland=(env QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR="$run" WAYLAND_DISPLAY=wayland-test)
}

weston_window_shows() {
    xdotool search --onlyvisible --class weston >/dev/null 2>&1
}

# How long the board had heard nothing from the program when a pin (KIND PIN) last
# changed, in ms.
silence_before_last_change() {
    awk -v kind="$1" -v pin="$2" '$2 == kind && $3 == pin { t = $1 } END { print t }' "$record" >"$work/change-time"
    awk -v t="$(cat "$work/change-time")" '$2 == "rx" && $1 <= t && $1 > r { r = $1 } END { print int((t - r) / 1000) }' "$record"
}

# Every box the program has open is answered, and the Brick window given the keys again.
answer_boxes() {
    local box
    for _ in $(seq 5); do
        box=$(box_beside "$main")
        [ -n "$box" ] || break
        answer_box "$box" || fail "a box did not go when answered"
    done
    activate "$brick" || fail "the Brick window did not take the keys again"
}

# The board stopped by its failsafe: within the timeout of the last byte it heard and a
# little for its loop, each driver stopped (its first power pin timed); $1 says what fell silent.
expect_failsafe_stop() {
    local silence
    wait_until 30 all_stopped || { fail "$1: the board did not stop by itself ($(pins_shown "$kit_stopped"))"; return; }
    # shellcheck disable=SC2046
    silence=$(silence_before_last_change $(first_pin "$kit_stopped"))
    echo "($kit, $row) the board stopped itself ${silence} ms after it last heard the program"
    [ "$silence" -le $((timeout_ms + 100)) ] || fail "$1: the board stopped ${silence} ms after it last heard the program"
    # The board's millis() moves only at its 1.024 ms ticks, trailing its clock by less than
    # 2.024 ms, so the timeout may end that much short; whole ms here, rounded down.
    [ "$silence" -ge $((timeout_ms - 3)) ] || fail "$1: the board stopped after ${silence} ms, before the timeout"
}

# The stick, held forward, pulled back and then pushed forward again: each move is a
# change that drives the board, whatever the poll ticks saw of the moves in between.
move_the_stick_again() {
    xdotool keyup Up keydown Down
    wait_until 30 pins_are "$kit_backward" ||
        fail "the stick pulled back did not drive output A backward ($(pins_shown "$kit_backward"))"
    xdotool keyup Down keydown Up
    wait_until 30 pins_are "$kit_forward" ||
        fail "the stick pushed forward again did not drive the outputs ($(pins_shown "$kit_forward"))"
}

# Back after a failsafe stop, once the program has set the board up again (since $1
# pin modes), the stick held forward drives nothing until it moves.
expect_held_until_the_stick_moves() {
    wait_until 30 set_up_again "$1" || fail "the program did not set the board up again"
    expect_nothing_for 3 "the held stick drove the board again" standing_still
    answer_boxes
    move_the_stick_again
}

# The program held by SIGSTOP mid-drive, which none of its handlers can see.
freeze_program_and_resume() {
    local stops
    stops=$(pin_modes)
    kill -STOP "$app"
    expect_failsafe_stop "the program held"
    kill -CONT "$app"
    expect_held_until_the_stick_moves "$stops"
}

# The bridge drops mid-drive and comes back on its port. The program tells of
# the loss in one box, which is answered; then it finds the board again by
# itself, stopped, and the stick moved drives it.
drop_bridge_and_drive_again() {
    local box stops
    stops=$(pin_modes)
    stop_bridge
    start_bridge "$work/ttyACM0" "$bridge_port"
    # The box bears the program's name, as the main window does.
    if ! wait_until 30 box_shows "$main"; then
        fail "no box told of the lost link"
        return
    fi
    box=$(box_beside "$main")
    answer_box "$box" || fail "the box of the lost link did not go when answered"
    activate "$brick" || fail "the Brick window did not take the keys again"
    wait_until 30 set_up_again "$stops" || fail "the program did not set the board up again"
    # The record has a pin's change a little after the bytes that made it.
    wait_until 30 standing_still || fail "the board found again was not stopped ($(pins_shown "$kit_stopped"))"
    move_the_stick_again
}

# The bridge stalls mid-drive (stopped, its connection left open) and is lost
# after two silent seconds: nobody can reach the board meanwhile. It resumes
# while the loss box is still open, and the program, caring for the link on its
# own clock, finds the board again and stops it at once.
stall_bridge_and_resume() {
    local box= resumed stops
    stops=$(pin_modes)
    kill -STOP "$bridge"
    # Our firmware hears nothing through the stalled bridge and stops itself.
    [ -n "$failsafe" ] && expect_failsafe_stop "the bridge stalled"
    wait_until 30 box_shows "$main" && box=$(box_beside "$main")
    [ -n "$box" ] || fail "no box told of the stalled bridge"
    if [ -z "$failsafe" ]; then
        pins_are "$kit_forward" || fail "an output changed while nothing could reach the board"
    fi
    kill -CONT "$bridge"
    resumed=$(now_us)
    if wait_until 30 set_up_again "$stops"; then
        echo "($kit, $row) the board was stopped $(ms_since "$resumed") ms after its bridge resumed, the box still open"
    else
        fail "the board was not set up again once its bridge resumed"
    fi
    wait_until 30 standing_still || fail "the board was not stopped once its bridge resumed ($(pins_shown "$kit_stopped"))"
    [ -n "$box" ] || return 0
    window_gone "$box" && fail "the box was gone before the board was stopped"
    answer_box "$box" || fail "the box of the stalled bridge did not go when answered"
    if [ -n "$failsafe" ]; then
        activate "$brick" || fail "the Brick window did not take the keys again"
        expect_held_until_the_stick_moves "$stops"
    fi
}

ways=(display-gone close-box sigterm sighup group-sighup kill-9 kill-segv)
[ -n "$failsafe" ] && ways+=(frozen)
network_ways=()
if command -v ser2net >/dev/null; then
    network_ways=(network-close-box network-sigterm network-bridge-drops network-bridge-stalls network-kill-9 network-kill-segv)
else
    echo "ser2net is not installed: the rows over TCP are left out"
fi
# On Wayland, Qt ends the program at once when the compositor dies, running no code of ours.
if command -v weston >/dev/null && compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null; then
    ways+=(wayland-compositor-dies)
else
    echo "weston or Qt's Wayland plugin (qt6-wayland) is not installed: the row on Wayland is left out"
fi
for kit in "${kits[@]}"; do
    use_kit "$kit"
    kit_wiring "$work/board.conf" "$timeout_ms"
    rows=("${ways[@]}")
    [ "$kit" = motor-shield ] && rows+=("${network_ways[@]}")
    # Some rows alone, for a contributor at work on one: EXIT_STOPS_WAYS="network-bridge-stalls".
    [ -n "${EXIT_STOPS_WAYS:-}" ] && read -ra rows <<<"$EXIT_STOPS_WAYS"
    for row in "${rows[@]}"; do
        start_display
        [[ $row == wayland-* ]] || start_openbox
        start_board "$work/ttyACM0" "$hex" --record "$work/$kit-$row.record" "${kit_watch[@]}" --record-serial
        port_argument=$work/ttyACM0
        if [[ $row == network-* ]]; then
            start_bridge "$work/ttyACM0"
            port_argument=$bridge_url
        fi
        wayland=()
        [[ $row == wayland-* ]] && start_weston
        # A process group of its own, as a terminal gives the program, for the hang-up
        # a closing terminal sends the whole group: the guardian as well.
        group=()
        [ "$row" = group-sighup ] && group=(setsid)

        "${wayland[@]}" "${group[@]}" "$program" --brick board --port "$port_argument" --board-config "$work/board.conf" \
            --virtual-stick >"$work/$kit-$row.out" 2>&1 &
        app=$!
        if [[ $row == wayland-* ]]; then
            # No X window of the program's: the one window is there once the board is set
            # up (its pin modes sent, and what its pins show of it). The X server gives the keys to the window under the pointer: Weston's
            # own, which hands them to the program's window, its focus on the pad.
            brick=
            main=
            wait_until 30 set_up_again 0 && wait_until 30 pins_are "$kit_set_up" && wait_until 30 weston_window_shows &&
                brick=wayland
            xdotool mousemove 1020 764
        else
            # The main window comes once the search has found the board.
            brick=$(wait_for_window Brick) || brick=
            main=$(wait_for_window "$program_title") || brick=
        fi
        if [ -z "$brick" ]; then
            fail "the Brick window did not show"
            kill "$app" "$xvfb" 2>/dev/null || true
            stop_bridge
            stop_board
            continue
        fi
        [[ $row == wayland-* ]] || activate "$brick" || fail "the Brick window did not take the keys"
        # The board is set up once it answered; the pad has the keys from then on.
        wait_until 30 pins_are "$kit_set_up" || fail "the board was not set up ($(pins_shown "$kit_set_up"))"
        xdotool keydown Up
        wait_until 30 pins_are "$kit_forward" || fail "the outputs did not run forward ($(pins_shown "$kit_forward"))"
        xdotool key 1
        wait_for_value digital "$kit_horn" 1 || fail "button 1 did not set its pin (pin $kit_horn at '$(last_value digital "$kit_horn")')"

        [ "$row" = network-bridge-drops ] && drop_bridge_and_drive_again
        [ "$row" = network-bridge-stalls ] && stall_bridge_and_resume
        [ "$row" = frozen ] && freeze_program_and_resume

        guardian=$(pgrep -P "$app" -x dorvane-guard) || fail "the program has no guardian"
        expected_status=
        case $row in
            display-gone) kill "$xvfb"; expected_status=1 ;;
            close-box | network-close-box | network-bridge-drops | network-bridge-stalls | frozen)
                close_window "$(window_id "$program_title")" || fail "the main window could not be closed from its frame"
                expected_status=0 ;;
            sigterm | network-sigterm) kill -TERM "$app"; expected_status=143 ;;
            sighup) kill -HUP "$app"; expected_status=129 ;;
            group-sighup)
                [ "$(ps -o pgid= -p "$guardian" | tr -d ' ')" = "$app" ] || fail "the guardian is not in the program's group"
                kill -HUP -- "-$app"; expected_status=129 ;;
            kill-9 | network-kill-9 | kill-segv | network-kill-segv | wayland-compositor-dies)
                signal=KILL expected_status=137 victim=$app
                [[ $row == *segv ]] && signal=SEGV expected_status=139
                [[ $row == wayland-* ]] && victim=$compositor expected_status=1
                ended=$(now_us)
                kill -"$signal" "$victim"
                # Looked for often: how soon is what counts. Qt ends the program only once
                # it hears that its compositor is gone; the guardian's half second runs
                # from the program's end.
                if [[ $row == wayland-* ]]; then
                    poll=0.02 wait_until 30 program_ended || fail "the program outlived its compositor"
                    echo "($kit, $row) the program ended $(ms_since "$ended") ms after its compositor"
                    ended=$(now_us)
                fi
                if poll=0.02 wait_until 30 all_stopped; then
                    took=$(ms_since "$ended")
                    echo "($kit, $row) the board was stopped ${took} ms after the program's end"
                    [ "$took" -le 500 ] || fail "the board was stopped ${took} ms after the program's end, not within 500 ms"
                else
                    fail "the guardian did not stop the board ($(pins_shown "$kit_stopped"))"
                fi ;;
        esac
        await_exit "$app" 10 || fail "the program did not end"
        [ "$status" = "$expected_status" ] || fail "exit status $status, not $expected_status"
        # The guardian ends with the program, whichever way.
        [ -z "$guardian" ] || wait_until 10 process_gone "$guardian" || fail "the guardian outlived the program"

        wait_until 30 all_stopped || fail "a driver was not left stopped ($(pins_shown "$kit_stopped"))"
        wait_for_value digital "$kit_horn" 0 || fail "button 1's pin is still high"
        # The guardian, told of the program's own stop, adds none; nor is a stop lost.
        if [[ $row != network-bridge-* ]] && [ -n "$kit_stop_bytes" ]; then
            stops=$(stops_after_drive)
            [ "$stops" = 1 ] || fail "the board was sent the whole stop $stops times after it drove, not once"
        fi
        stop_bridge
        stop_board
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
        # Each row's record, the bytes the board received among its pins, kept in a folder for a
        # contributor: EXIT_STOPS_KEEP=/tmp/keep.
        [ -n "${EXIT_STOPS_KEEP:-}" ] && cp "$record" "$EXIT_STOPS_KEEP/"
        [ "$failures" -gt 0 ] && sed 's/^/  program: /' "$work/$kit-$row.out" >&2
    done
done
row=
kit=

finish "every way out left each driver stopped and the button's pin low"
