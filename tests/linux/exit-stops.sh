#!/usr/bin/env bash
# Drives the emulated Uno with dorvane-joystick --brick board on an Xvfb display of
# its own (forward on the pad's Up key, button 1 pressed so that its pin is high),
# ends the program one way or another, and checks what every way out must leave:
# every PWM at 0 and the button's pin low. The last rows reach the board over TCP
# through ser2net, configured as the README shows, where ser2net is installed;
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
#   exit-stops.sh PROGRAM UNO_EMULATOR FIRMWARE_HEX [--failsafe]
# Exits 77 with "SKIPPED: reason" where the firmware image is missing.
set -euo pipefail

program=$1
emulator=$2
hex=$3
failsafe=
[ "${4:-}" = --failsafe ] && failsafe=1
if [ ! -f "$hex" ]; then
    reason=$(cat "$(dirname "$hex")/skip-reason" 2>/dev/null || echo "no firmware image at $hex")
    [ -n "$failsafe" ] && reason="no DorvaneFirmata image at $hex (gcc-avr, avr-libc and arduino-core-avr build it)"
    echo "SKIPPED: $reason"
    exit 77
fi
# The wiring's failsafe timeout below, in ms.
timeout_ms=500

. "$(dirname "$0")/desktop.sh"
make_work exit-stops

# The motor shield's wiring, with a horn on button 1.
cat >"$work/board.conf" <<'EOF'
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
[failsafe]
timeout = 500
EOF

# The crashes here are meant: no core to write.
ulimit -c 0

failures=0
fail() {
    echo "FAIL ($way): $*" >&2
    failures=$((failures + 1))
}

# The last value the record holds for one pin ("pwm 3", "digital 4").
last_value() {
    awk -v kind="$1" -v pin="$2" '$2 == kind && $3 == pin { value = $4 } END { print value }' "$record"
}

# Generous deadlines: on a loaded machine the program and the emulated board start slowly.
wait_for_value() {
    local kind=$1 pin=$2 want=$3
    for _ in $(seq 300); do
        [ "$(last_value "$kind" "$pin")" = "$want" ] && return 0
        sleep 0.1
    done
    return 1
}

# The stop of every output and button pin (StopAll) as it goes out here, after
# driving forward: both PWMs 0, port 0 all low (the horn's pin 4), port 1 with
# both brakes (8, 9) on and the direction pins (12, 13) still forward.
whole_stop="E3 00 00 EB 00 00 90 00 00 91 33 00"
# How many whole stops the board took after output A last started (E3 2D 01, PWM 173).
stops_after_drive() {
    local bytes
    bytes=$(awk '$2 == "rx" { printf "%02X ", $4 }' "$record")
    bytes=${bytes##*E3 2D 01 }
    grep -o "$whole_stop" <<<"$bytes" | wc -l
}

# Polls the record often until both PWMs are 0, and prints how many
# milliseconds that took since $1 (date +%s%N); nothing when it never came.
stopped_after() {
    local since=$1
    for _ in $(seq 1500); do
        if [ "$(last_value pwm 3)" = 0 ] && [ "$(last_value pwm 11)" = 0 ]; then
            echo $((($(date +%s%N) - since) / 1000000))
            return 0
        fi
        sleep 0.02
    done
}

# Weston on the Xvfb display, through its X11 back end, for a program that runs on
# Wayland; sets compositor and the program's Wayland environment.
start_weston() {
    mkdir -m 700 "$work/run-$way"
    DISPLAY=$display XDG_RUNTIME_DIR=$work/run-$way weston --backend=x11-backend.so --socket=wayland-test \
        --width=1024 --height=768 --idle-time=0 >"$work/$way.weston" 2>&1 &
    compositor=$!
    pids+=("$compositor")
    for _ in $(seq 100); do
        [ -S "$work/run-$way/wayland-test" ] && break
        sleep 0.1
    done
    wayland=(env QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR="$work/run-$way" WAYLAND_DISPLAY=wayland-test)
}

# Starts an Xvfb display, openbox on it and the emulated board; sets display and xvfb.
start_desktop() {
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb=$!
    pids+=("$xvfb")
    number=
    for _ in $(seq 100); do
        number=$(head -1 "$work/display")
        [ -n "$number" ] && break
        sleep 0.1
    done
    display=":$number"
    [[ $way == wayland-* ]] || DISPLAY=$display start_openbox
}

# Alt+F4 to the main window through the window manager, as a user closes it.
close_main_window() {
    local main
    main=$(DISPLAY=$display xdotool search --onlyvisible --name '^Dorvane Joystick$' | head -1)
    for _ in 1 2 3; do
        DISPLAY=$display xdotool windowactivate --sync "$main" key --clearmodifiers alt+F4 && return 0
        sleep 1
    done
    return 1
}

# ser2net shares the board's serial port on a TCP port of the loopback address:
# the one given, else a free one; sets bridge_port and port_argument.
start_bridge() {
    local port=${1:-}
    [ -n "$port" ] ||
        port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$work/ser2net.yaml" <<EOF
connection: &vehicle
  accepter: tcp,127.0.0.1,$port
  connector: serialdev,$work/ttyACM0,57600n81,local
  options:
    kickolduser: true
EOF
    ser2net -n -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.1
    done
    bridge_port=$port
    port_argument="tcp://127.0.0.1:$port"
}

stop_bridge() {
    local pid
    pid=$(cat "$work/ser2net.pid" 2>/dev/null) || return 0
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    rm -f "$work/ser2net.pid"
}

# How long the board had heard nothing from the program when pwm 3 last changed, in ms.
silence_before_last_pwm_change() {
    awk '$2 == "pwm" && $3 == 3 { t = $1 } END { print t }' "$record" >"$work/pwm-time"
    awk -v t="$(cat "$work/pwm-time")" '$2 == "rx" && $1 <= t && $1 > r { r = $1 } END { print int((t - r) / 1000) }' "$record"
}

# Every box the program has open is answered, and the Brick window given the keys again.
answer_boxes() {
    local main box
    main=$(DISPLAY=$display xdotool search --onlyvisible --name '^Dorvane Joystick$' | head -1)
    for _ in $(seq 5); do
        box=$(DISPLAY=$display xdotool search --onlyvisible --name '^Dorvane Joystick$' 2>/dev/null | grep -vx "$main" | head -1) || true
        [ -n "$box" ] || break
        DISPLAY=$display xdotool windowactivate --sync "$box" key Return
        sleep 0.5
    done
    DISPLAY=$display xdotool windowactivate --sync "$brick" >/dev/null 2>&1 || true
}

# The board stopped by its failsafe: within the timeout of the last byte it heard and a
# little for its loop, pwm 3 and 11 at 0; $1 says what fell silent.
expect_failsafe_stop() {
    local silence
    wait_for_value pwm 3 0 || { fail "$1: the board did not stop by itself (pwm 3 at '$(last_value pwm 3)')"; return; }
    wait_for_value pwm 11 0 || fail "$1: output C ran on"
    silence=$(silence_before_last_pwm_change)
    echo "($way) the board stopped itself ${silence} ms after it last heard the program"
    [ "$silence" -le $((timeout_ms + 100)) ] || fail "$1: the board stopped ${silence} ms after it last heard the program"
    # The board's millis() moves only at its 1.024 ms ticks, trailing its clock by less than
    # 2.024 ms, so the timeout may end that much short; whole ms here, rounded down.
    [ "$silence" -ge $((timeout_ms - 3)) ] || fail "$1: the board stopped after ${silence} ms, before the timeout"
}

# Back after a failsafe stop, the stick held forward drives nothing until it is let go and
# pushed again.
expect_held_until_the_stick_moves() {
    sleep 3
    [ "$(last_value pwm 3)" = 0 ] || fail "the held stick drove the board again (pwm 3 at '$(last_value pwm 3)')"
    answer_boxes
    DISPLAY=$display xdotool keyup Up
    sleep 1
    DISPLAY=$display xdotool keydown Up
    wait_for_value pwm 3 173 || fail "the stick moved again did not drive output A (pwm 3 at '$(last_value pwm 3)')"
}

# The program held by SIGSTOP mid-drive, which none of its handlers can see.
freeze_program_and_resume() {
    kill -STOP "$app"
    expect_failsafe_stop "the program held"
    kill -CONT "$app"
    expect_held_until_the_stick_moves
}

# The bridge drops mid-drive and comes back on its port. The program tells of
# the loss in one box, which is answered; then it finds the board again by
# itself, and the stick, let go and pushed forward again, drives it.
drop_bridge_and_drive_again() {
    local main box=
    main=$(DISPLAY=$display xdotool search --onlyvisible --name '^Dorvane Joystick$' | head -1)
    stop_bridge
    start_bridge "$bridge_port"
    # The box bears the program's name, as the main window does.
    for _ in $(seq 100); do
        box=$(DISPLAY=$display xdotool search --onlyvisible --name '^Dorvane Joystick$' 2>/dev/null | grep -vx "$main" | head -1) || true
        [ -n "$box" ] && break
        sleep 0.1
    done
    if [ -z "$box" ]; then
        fail "no box told of the lost link"
        return
    fi
    DISPLAY=$display xdotool windowactivate --sync "$box" key Return
    DISPLAY=$display xdotool windowactivate --sync "$brick" >/dev/null 2>&1 || true
    DISPLAY=$display xdotool keyup Up
    # Let go for a second, as a user does: the poll ticks see it, also when the board is
    # stopped already (our firmware's failsafe stops it while the bridge is down).
    sleep 1
    wait_for_value pwm 3 0 || fail "letting go of the stick did not stop output A (pwm 3 at '$(last_value pwm 3)')"
    DISPLAY=$display xdotool keydown Up
    wait_for_value pwm 3 173 || fail "the stick did not drive output A again (pwm 3 at '$(last_value pwm 3)')"
}

# The bridge stalls mid-drive (stopped, its connection left open) and is lost
# after two silent seconds: nobody can reach the board meanwhile. It resumes
# while the loss box is still open, and the program, caring for the link on its
# own clock, finds the board again and stops it at once.
stall_bridge_and_resume() {
    local main box= pid resumed stopped_after
    main=$(DISPLAY=$display xdotool search --onlyvisible --name '^Dorvane Joystick$' | head -1)
    pid=$(cat "$work/ser2net.pid")
    kill -STOP "$pid"
    # Our firmware hears nothing through the stalled bridge and stops itself.
    [ -n "$failsafe" ] && expect_failsafe_stop "the bridge stalled"
    for _ in $(seq 150); do
        box=$(DISPLAY=$display xdotool search --onlyvisible --name '^Dorvane Joystick$' 2>/dev/null | grep -vx "$main" | head -1) || true
        [ -n "$box" ] && break
        sleep 0.1
    done
    [ -n "$box" ] || fail "no box told of the stalled bridge"
    if [ -z "$failsafe" ]; then
        [ "$(last_value pwm 3)" = 173 ] || fail "output A changed while nothing could reach the board"
    fi
    kill -CONT "$pid"
    resumed=$(date +%s%N)
    wait_for_value pwm 3 0 || fail "the board was not stopped once its bridge resumed (pwm 3 at '$(last_value pwm 3)')"
    stopped_after=$((($(date +%s%N) - resumed) / 1000000))
    echo "($way) the board was stopped ${stopped_after} ms after its bridge resumed, the box still open"
    DISPLAY=$display xdotool search --onlyvisible --name '^Dorvane Joystick$' | grep -qx "$box" ||
        fail "the box was gone before the board was stopped"
    DISPLAY=$display xdotool windowactivate --sync "$box" key Return
    if [ -n "$failsafe" ]; then
        DISPLAY=$display xdotool windowactivate --sync "$brick" >/dev/null 2>&1 || true
        expect_held_until_the_stick_moves
    fi
}

ways=(display-gone close-box sigterm sighup group-sighup kill-9 kill-segv)
[ -n "$failsafe" ] && ways+=(frozen)
if command -v ser2net >/dev/null; then
    ways+=(network-close-box network-sigterm network-bridge-drops network-bridge-stalls network-kill-9 network-kill-segv)
else
    echo "ser2net is not installed: the rows over TCP are left out"
fi
# On Wayland, Qt ends the program at once when the compositor dies, running no code of ours.
if command -v weston >/dev/null && compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null; then
    ways+=(wayland-compositor-dies)
else
    echo "weston or Qt's Wayland plugin (qt6-wayland) is not installed: the row on Wayland is left out"
fi
# Some rows alone, for a contributor at work on one: EXIT_STOPS_WAYS="network-bridge-stalls".
[ -n "${EXIT_STOPS_WAYS:-}" ] && read -ra ways <<<"$EXIT_STOPS_WAYS"
for way in "${ways[@]}"; do
    record="$work/$way.record"
    start_desktop
    "$emulator" --firmware "$hex" --pty "$work/ttyACM0" --record "$record" --pwm 3,11 --digital 4,9 \
        --record-serial &
    board=$!
    pids+=("$board")
    for _ in $(seq 50); do
        [ -e "$work/ttyACM0" ] && break
        sleep 0.1
    done
    port_argument=$work/ttyACM0
    [[ $way == network-* ]] && start_bridge
    wayland=()
    [[ $way == wayland-* ]] && start_weston
    # A process group of its own, as a terminal gives the program, for the hang-up
    # a closing terminal sends the whole group: the guardian as well.
    group=()
    [ "$way" = group-sighup ] && group=(setsid)

    DISPLAY=$display "${wayland[@]}" "${group[@]}" "$program" --brick board --port "$port_argument" --board-config "$work/board.conf" \
        --virtual-stick >"$work/$way.out" 2>&1 &
    app=$!
    brick=
    if [[ $way == wayland-* ]]; then
        # No X window to find: the Brick window is there once the board is set up.
        wait_for_value digital 9 1 && brick=wayland
    fi
    for _ in $(seq 300); do
        [ -n "$brick" ] && break
        brick=$(DISPLAY=$display xdotool search --onlyvisible --name '^Brick$' 2>/dev/null | head -1) || true
        sleep 0.1
    done
    if [ -z "$brick" ]; then
        fail "the Brick window did not show"
        kill "$app" "$board" "$xvfb" 2>/dev/null || true
        continue
    fi
    if [[ $way == wayland-* ]]; then
        # The X server gives the keys to the window under the pointer: Weston's own,
        # which hands them to the program's one window, its focus on the pad.
        sleep 1
        DISPLAY=$display xdotool mousemove 1020 764
    else
        DISPLAY=$display xdotool windowactivate --sync "$brick" >/dev/null 2>&1 || true
    fi
    # The board is set up once it answered (output A's brake on); the pad has the
    # keys from then on.
    wait_for_value digital 9 1 || fail "the board was not set up"
    sleep 0.5
    DISPLAY=$display xdotool keydown Up
    wait_for_value pwm 3 173 || fail "output A did not run (pwm 3 at '$(last_value pwm 3)')"
    DISPLAY=$display xdotool key 1
    wait_for_value digital 4 1 || fail "button 1 did not set its pin (pin 4 at '$(last_value digital 4)')"

    [ "$way" = network-bridge-drops ] && drop_bridge_and_drive_again
    [ "$way" = network-bridge-stalls ] && stall_bridge_and_resume
    [ "$way" = frozen ] && freeze_program_and_resume

    guardian=$(pgrep -P "$app" -x dorvane-guard) || fail "the program has no guardian"
    expected_status=
    case $way in
        display-gone) kill "$xvfb"; expected_status=1 ;;
        close-box | network-close-box | network-bridge-drops | network-bridge-stalls | frozen)
            close_main_window || fail "the main window could not be closed from its frame"
            expected_status=0 ;;
        sigterm | network-sigterm) kill -TERM "$app"; expected_status=143 ;;
        sighup) kill -HUP "$app"; expected_status=129 ;;
        group-sighup)
            [ "$(ps -o pgid= -p "$guardian" | tr -d ' ')" = "$app" ] || fail "the guardian is not in the program's group"
            kill -HUP -- "-$app"; expected_status=129 ;;
        kill-9 | network-kill-9 | kill-segv | network-kill-segv | wayland-compositor-dies)
            signal=KILL expected_status=137 victim=$app
            [[ $way == *segv ]] && signal=SEGV expected_status=139
            [[ $way == wayland-* ]] && victim=$compositor expected_status=1
            killed=$(date +%s%N)
            kill -"$signal" "$victim"
            took=$(stopped_after "$killed")
            if [ -z "$took" ]; then
                fail "the guardian did not stop the board"
            else
                echo "($way) the board was stopped ${took} ms after the kill"
                [ "$took" -le 500 ] || fail "the board was stopped ${took} ms after the kill, not within 500 ms"
            fi ;;
    esac
    await_exit "$app" 100 || fail "the program did not end"
    [ "$status" = "$expected_status" ] || fail "exit status $status, not $expected_status"
    # The guardian ends with the program, whichever way.
    for _ in $(seq 100); do
        [ -n "$guardian" ] && kill -0 "$guardian" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$guardian" ] && kill -0 "$guardian" 2>/dev/null && fail "the guardian outlived the program"

    wait_for_value pwm 3 0 || fail "output A still runs (pwm 3 at '$(last_value pwm 3)')"
    wait_for_value pwm 11 0 || fail "output C still runs (pwm 11 at '$(last_value pwm 11)')"
    wait_for_value digital 4 0 || fail "button 1's pin is still high"
    # The guardian, told of the program's own stop, adds none; nor is a stop lost.
    if [[ $way != network-bridge-* ]]; then
        stops=$(stops_after_drive)
        [ "$stops" = 1 ] || fail "the board was sent the whole stop $stops times after it drove, not once"
    fi
    stop_bridge
    kill "$board" "$xvfb" 2>/dev/null || true
    wait "$board" 2>/dev/null || true
    rm -f "$work/ttyACM0"
    # Each row's record, the bytes the board received among its pins, kept in a folder for a
    # contributor: EXIT_STOPS_KEEP=/tmp/keep.
    [ -n "${EXIT_STOPS_KEEP:-}" ] && cp "$record" "$EXIT_STOPS_KEEP/"
    [ "$failures" -gt 0 ] && sed 's/^/  program: /' "$work/$way.out" >&2
done

[ "$failures" -eq 0 ] && echo "every way out left the PWMs at 0 and the button's pin low"
exit $((failures > 0))
