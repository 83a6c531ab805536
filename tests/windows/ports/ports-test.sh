#!/usr/bin/env bash
# The Windows ports under Wine against the real StandardFirmata image on the Linux
# build's emulated Uno, whose pseudo-terminal the test prefix has as COM5 (not COM1,
# which Wine points back at /dev/ttyS0), and through ser2net configured as the
# README shows. ports_check works the ports; this script plays the board, takes it
# away, holds it and brings it back, and checks the board's record of pin 3's PWM.
#   ports-test.sh setup <wine-state> <ports-state> <linux-build> <fetch-firmata.sh>
#   ports-test.sh run <wine-state> <ports-state> <ports_check.exe> serial|unplug|stall|tcp|brick|lookup|list
# Exits 77 with "SKIPPED: reason" where Wine cannot run here, the Linux build has no
# emulated Uno, the image cannot be had, or (tcp, brick) ser2net is missing.
set -euo pipefail

command=$1
wine_state=$2
state=$3
shift 3
com=COM5
link=$state/uno
[ -f "$state/emulator" ] && emulator=$(cat "$state/emulator")
. "$(dirname "$0")/../../lib/testing.sh"

# Setup says why, for the runs after it.
setup_skip() {
    echo "$1" >"$state/skip"
    skip "$1"
}

case "$command" in
setup)
    linux_build=$1
    fetch=$2
    rm -rf "$state"
    mkdir -p "$state"
    use_wine_prefix "$wine_state"
    emulator=$linux_build/$emulator_name
    # The emulator is a Linux program: the Linux build makes it, where it is configured.
    if [ -f "$linux_build/build.ninja" ]; then
        cmake --build "$linux_build" --target "$emulator_name" >"$state/build.log" 2>&1 ||
            setup_skip "the Linux build could not make $emulator_name (see $state/build.log)"
    fi
    [ -x "$emulator" ] ||
        setup_skip "no $emulator_name in $linux_build: configure the Linux build first (cmake --preset linux)"
    status=0
    bash "$fetch" "$linux_build/firmware" >"$state/fetch.log" 2>&1 || status=$?
    if [ "$status" -eq 77 ]; then
        setup_skip "$(cat "$linux_build/firmware/skip-reason")"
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
    use_wine_prefix "$wine_state"
    mkdir -p "$state"
    # The listing and the lookup need no board.
    if [ "$scenario" != list ] && [ "$scenario" != lookup ]; then
        [ -f "$state/skip" ] && skip "$(cat "$state/skip")"
        hex=$(cat "$state/hex")
    fi
    case "$scenario" in tcp | brick) command -v ser2net >/dev/null || skip "ser2net is not installed" ;; esac
    make_work "$scenario" "$state"

    # Starts the board with a fresh record, published under the same link each time.
    plug_board() {
        start_board "$link" "$hex" --record "$work/$1.record" --pwm 3
    }
    # Generous deadlines: under load the board and Wine start slowly.
    expect_pwm() {
        wait_for_value pwm 3 "$1" || fail "the board's record ends with PWM '$(last_value pwm 3)' on pin 3, not $1"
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
    made_or_ended() {
        [ -e "$1" ] || ! kill -0 "$check" 2>/dev/null
    }
    # Waits for ports_check to make a file, while it runs.
    wait_for_file() {
        wait_until 120 made_or_ended "$1" || true
        [ -e "$1" ] && return 0
        finish_check
        echo "FAIL: ports_check made no $(basename "$1")"
        exit 1
    }

    case "$scenario" in
    serial)
        plug_board serial
        start_check serial $com "$(windows_path "$work/ready")" "$(windows_path "$work/checked")"
        wait_for_file "$work/ready"
        expect_pwm 173
        touch "$work/checked"
        finish_check
        expect_pwm 0
        ;;
    unplug)
        plug_board before
        start_check unplug $com "$(windows_path "$work/ready")" "$(windows_path "$work/lost")"
        wait_for_file "$work/ready"
        expect_pwm 64
        stop_board
        wait_for_file "$work/lost"
        plug_board after
        finish_check
        expect_pwm 91
        ;;
    stall)
        plug_board stall
        start_check stall $com "$(windows_path "$work/ready")"
        wait_for_file "$work/ready"
        kill -STOP "$board"
        finish_check
        kill -CONT "$board"
        ;;
    tcp)
        plug_board tcp
        start_bridge "$link"
        port=$bridge_port
        # A board whose queue is full and that takes no one: a connection to it is never answered.
        start_fake_tcp_board full "$work/silent.log"
        start_check tcp "$port" "${fake_ports[0]}" "$(windows_path "$work/ready")" "$(windows_path "$work/checked")" \
            "$(windows_path "$work/again")"
        wait_for_file "$work/ready"
        expect_pwm 200
        touch "$work/checked"
        wait_for_file "$work/again"
        expect_pwm 146
        # The stop, sent as the first connection closed, reached the board before the second drove it.
        duties=$(awk '$2 == "pwm" && $3 == 3 { printf " %s", $4 }' "$record")
        [[ "$duties " == *" 200 0 146 "* ]] || fail "pin 3's PWM went$duties, not 200, 0 (the stop), 146"
        stop_bridge
        finish_check
        ;;
    brick)
        # The board brick over COM5, then through ser2net: the pins follow it, and CloseLink stops them.
        plug_board brick
        start_bridge "$link"
        port=$bridge_port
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
    finish "ports $scenario: as expected"
    ;;

*)
    echo "usage: $0 setup|run <wine-state> <ports-state> ..." >&2
    exit 2
    ;;
esac
