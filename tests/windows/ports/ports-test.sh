#!/usr/bin/env bash
# The Windows ports under Wine against the real StandardFirmata image on the Linux
# build's emulated Uno, whose pseudo-terminal the test prefix has as COM5 (not COM1,
# which Wine points back at /dev/ttyS0), and through ser2net configured as the
# README shows. ports_check works the ports; this script plays the board, takes it
# away, holds it and brings it back, and checks the board's record of pin 3's PWM.
#   ports-test.sh setup <wine-state> <ports-state> <linux-build> <fetch-firmata.sh>
#   ports-test.sh run <wine-state> <ports-state> <ports_check.exe> serial|unplug|stall|tcp|brick|lookup|list
# Exits 77 with "SKIPPED: reason" where Wine cannot run here, the Linux build has no
# dorvane-emulated-uno, the image cannot be had, or (tcp, brick) ser2net is missing.
set -euo pipefail

command=$1
wine_state=$2
state=$3
shift 3
skip_code=77
com=COM5
link=$state/uno

skip() {
    [ "$command" = setup ] && echo "$1" >"$state/skip"
    echo "SKIPPED: $1"
    exit $skip_code
}

windows_path() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }

load_wine() {
    [ -f "$wine_state/skip" ] && skip "$(cat "$wine_state/skip")"
    # shellcheck disable=SC1091
    source "$wine_state/env"
    export WINEPREFIX=$DORVANE_PREFIX WINEDEBUG=-all
}

case "$command" in
setup)
    linux_build=$1
    fetch=$2
    rm -rf "$state"
    mkdir -p "$state"
    load_wine
    emulator=$linux_build/dorvane-emulated-uno
    # The emulator is a Linux program: the Linux build makes it, where it is configured.
    if [ -f "$linux_build/build.ninja" ]; then
        cmake --build "$linux_build" --target dorvane-emulated-uno >"$state/build.log" 2>&1 ||
            skip "the Linux build could not make dorvane-emulated-uno (see $state/build.log)"
    fi
    [ -x "$emulator" ] ||
        skip "no dorvane-emulated-uno in $linux_build: configure the Linux build first (cmake --preset linux)"
    status=0
    bash "$fetch" "$linux_build/firmware" >"$state/fetch.log" 2>&1 || status=$?
    if [ "$status" -eq $skip_code ]; then
        skip "$(cat "$linux_build/firmware/skip-reason")"
    elif [ "$status" -ne 0 ]; then
        cat "$state/fetch.log"
        exit "$status"
    fi
    echo "$emulator" >"$state/emulator"
    echo "$linux_build/firmware/StandardFirmata.cpp.hex" >"$state/hex"
    # The port takes effect when the server starts again.
    "$WINELOADER" reg add 'HKLM\Software\Wine\Ports' /v $com /d "$link" /f </dev/null >>"$state/wine.log" 2>&1
    # The server outlives this script: it must not hold ctest's output open.
    "$WINESERVER" -k </dev/null >>"$state/wine.log" 2>&1
    "$WINESERVER" -w </dev/null >>"$state/wine.log" 2>&1
    "$WINESERVER" -p </dev/null >>"$state/wine.log" 2>&1
    echo "$com is $link in $WINEPREFIX; the board runs $(cat "$state/hex") on $emulator"
    ;;

run)
    exe=$1
    scenario=$2
    load_wine
    mkdir -p "$state"
    # The listing and the lookup need no board.
    if [ "$scenario" != list ] && [ "$scenario" != lookup ]; then
        [ -f "$state/skip" ] && { echo "SKIPPED: $(cat "$state/skip")"; exit $skip_code; }
        emulator=$(cat "$state/emulator")
        hex=$(cat "$state/hex")
    fi
    work=$(mktemp -d "$state/$scenario.XXXXXX")
    pids=()
    cleanup() {
        local pid
        # A held board takes its end only once it runs again.
        for pid in "${pids[@]}"; do
            kill "$pid" 2>/dev/null || true
            kill -CONT "$pid" 2>/dev/null || true
        done
        for pid in "${pids[@]}"; do
            wait "$pid" 2>/dev/null || true
        done
    }
    trap cleanup EXIT
    failures=0
    fail() {
        echo "FAIL: $*"
        failures=$((failures + 1))
    }

    # Starts the board with a fresh record, published under the same link each time.
    start_board() {
        record=$work/$1.record
        "$emulator" --firmware "$hex" --pty "$link" --record "$record" --pwm 3 2>>"$work/emulator.log" &
        board=$!
        pids+=("$board")
        for _ in $(seq 300); do
            [ -s "$record" ] && [ -e "$link" ] && return 0
            sleep 0.1
        done
        echo "the emulated board did not start:"
        cat "$work/emulator.log"
        exit 1
    }
    stop_board() {
        kill "$board"
        wait "$board" || true
    }
    last_pwm() { awk '$2 == "pwm" && $3 == 3 { value = $4 } END { print value }' "$record"; }
    # Generous deadlines: under load the board and Wine start slowly.
    expect_pwm() {
        for _ in $(seq 300); do
            [ "$(last_pwm)" = "$1" ] && return 0
            sleep 0.1
        done
        fail "the board's record ends with PWM '$(last_pwm)' on pin 3, not $1"
    }

    # ser2net shares the board's port on a free TCP port of the loopback address,
    # configured as the README shows; sets port and bridge.
    start_bridge() {
        command -v ser2net >/dev/null || skip "ser2net is not installed"
        port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
        cat >"$work/ser2net.yaml" <<YAML
connection: &vehicle
  accepter: tcp,127.0.0.1,$port
  connector: serialdev,$link,57600n81,local
  options:
    kickolduser: true
YAML
        ser2net -n -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 &
        bridge=$!
        pids+=("$bridge")
        for _ in $(seq 100); do
            (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
            sleep 0.1
        done
        echo "ser2net did not listen on $port:"
        cat "$work/ser2net.log"
        exit 1
    }

    # ports_check in the background, its output in check.log; sets check.
    start_check() {
        timeout -k 5 240 "$WINELOADER" "$exe" "$@" </dev/null >"$work/check.log" 2>&1 &
        check=$!
        pids+=("$check")
    }
    finish_check() {
        local status=0
        wait "$check" || status=$?
        tr -d '\r' <"$work/check.log"
        [ "$status" -eq 0 ] || fail "ports_check $scenario exited $status"
    }
    # Waits for ports_check to make a file, while it runs.
    wait_for_file() {
        for _ in $(seq 1200); do
            [ -e "$1" ] && return 0
            kill -0 "$check" 2>/dev/null || break
            sleep 0.1
        done
        finish_check
        echo "FAIL: ports_check made no $(basename "$1")"
        exit 1
    }

    case "$scenario" in
    serial)
        start_board serial
        start_check serial $com "$(windows_path "$work/ready")" "$(windows_path "$work/checked")"
        wait_for_file "$work/ready"
        expect_pwm 173
        touch "$work/checked"
        finish_check
        expect_pwm 0
        ;;
    unplug)
        start_board before
        start_check unplug $com "$(windows_path "$work/ready")" "$(windows_path "$work/lost")"
        wait_for_file "$work/ready"
        expect_pwm 64
        stop_board
        wait_for_file "$work/lost"
        start_board after
        finish_check
        expect_pwm 91
        ;;
    stall)
        start_board stall
        start_check stall $com "$(windows_path "$work/ready")"
        wait_for_file "$work/ready"
        kill -STOP "$board"
        finish_check
        kill -CONT "$board"
        ;;
    tcp)
        start_board tcp
        start_bridge
        # A listener whose queue is full and that takes no one: a connection to it is never
        # answered. One connection fills it.
        python3 -c '
import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(0)
filler = socket.create_connection(s.getsockname())
print(s.getsockname()[1], flush=True)
time.sleep(600)
' >"$work/silent" &
        pids+=($!)
        for _ in $(seq 100); do
            [ -s "$work/silent" ] && break
            sleep 0.1
        done
        start_check tcp "$port" "$(cat "$work/silent")" "$(windows_path "$work/ready")" "$(windows_path "$work/checked")" \
            "$(windows_path "$work/again")"
        wait_for_file "$work/ready"
        expect_pwm 200
        touch "$work/checked"
        wait_for_file "$work/again"
        expect_pwm 146
        # The stop, sent as the first connection closed, reached the board before the second drove it.
        duties=$(awk '$2 == "pwm" && $3 == 3 { printf " %s", $4 }' "$record")
        [[ "$duties " == *" 200 0 146 "* ]] || fail "pin 3's PWM went$duties, not 200, 0 (the stop), 146"
        kill "$bridge"
        finish_check
        ;;
    brick)
        # The board brick over COM5, then through ser2net: the pins follow it, and CloseLink stops them.
        start_board brick
        start_bridge
        for device in $com "tcp://127.0.0.1:$port"; do
            rm -f "$work/ready" "$work/checked"
            start_check brick "$device" "$(windows_path "$work/ready")" "$(windows_path "$work/checked")"
            wait_for_file "$work/ready"
            expect_pwm 173
            touch "$work/checked"
            finish_check
            expect_pwm 0
        done
        ;;
    lookup | list)
        start_check "$scenario"
        finish_check
        ;;
    *)
        echo "unknown scenario: $scenario" >&2
        exit 2
        ;;
    esac
    [ "$failures" -eq 0 ]
    ;;

*)
    echo "usage: $0 setup|run <wine-state> <ports-state> ..." >&2
    exit 2
    ;;
esac
