# What the shell tests share, sourced, not run: a work folder whose processes end
# with the script, failures counted, waits for a condition with a deadline and the
# windows in which nothing may happen, the emulated Uno and the record of its
# pins, ser2net in front of it, a fake board on the network, the shared wiring
# files, and Wine's prefixes for the Windows tests.
#
# The deadlines here are generous on purpose: on a loaded machine the programs and
# the emulated board start slowly, and a wait ends as soon as its condition holds,
# so a long deadline costs nothing where things go well.

testing_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repository=$(cd "$testing_lib/../.." && pwd)

# ---- the work folder and its processes

# A work folder of its own, named after the script: sets `work`, under /tmp, or
# under $2 where given (kept there, for the logs). Every process added to `pids`
# is ended with the script.
make_work() {
    if [ -n "${2:-}" ]; then
        work=$(mktemp -d "$2/$1.XXXXXX")
        keep_work=1
    else
        work=$(mktemp -d "/tmp/$1.XXXX")
        keep_work=
    fi
    pids=()
    trap end_work EXIT
    # A command that ends the script under `set -e` says which it was.
    trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
}

end_work() {
    local status=$? pid
    # A process held by SIGSTOP takes its end only once it runs again.
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        kill -CONT "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -n "$keep_work" ] || rm -rf "$work"
    return "$status"
}

# ---- failures

failures=0
# Counts a failure and says what it was, and in which of the script's rows
# where `row` is set, on which kit where `kit` is.
fail() {
    echo "FAIL${row:+ (${kit:+$kit, }$row)}: $*" >&2
    failures=$((failures + 1))
}

# Ends the script: 0 with the line given when nothing failed, else 1.
finish() {
    [ "$failures" -eq 0 ] || exit 1
    echo "$1"
    exit 0
}

# Says why the test cannot run here on one line, and exits 77, which ctest reports as skipped.
skip() {
    echo "SKIPPED: $*"
    exit 77
}

# ---- time

# Microseconds since the epoch.
now_us() {
    echo "${EPOCHREALTIME/./}"
}

# Milliseconds since $1 (from now_us).
ms_since() {
    echo $((($(now_us) - $1) / 1000))
}

# Seconds, whole or not, in microseconds.
microseconds() {
    awk -v s="$1" 'BEGIN { printf "%d", s * 1000000 }'
}

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds, and returns 1 if it
# has not by SECONDS from now. It tries every `poll` seconds (0.05 unless set), a
# measure of how late it may see the condition come true.
wait_until() {
    local deadline=$(($(now_us) + $(microseconds "$1")))
    shift
    until "$@"; do
        [ "$(now_us)" -lt "$deadline" ] || return 1
        sleep "${poll:-0.05}"
    done
}

# expect_nothing_for SECONDS WHAT COMMAND...: a window in which nothing may happen,
# said as such: COMMAND must hold throughout, checked as often as wait_until checks.
# WHAT is what must not happen; it fails the test as soon as COMMAND does not hold.
expect_nothing_for() {
    local deadline=$(($(now_us) + $(microseconds "$1"))) seconds=$1 what=$2
    shift 2
    while [ "$(now_us)" -lt "$deadline" ]; do
        if ! "$@"; then
            fail "$what, within the $seconds s in which nothing may happen"
            return 1
        fi
        sleep 0.05
    done
}

# ---- the emulated Uno and its record

# The emulated board's program, its build target's name, and its path: the Linux
# build's, where the caller named none. Every script starts it through start_board.
emulator_name=dorvane-emulated-uno
emulator=${emulator:-$repository/build/linux/$emulator_name}

# start_board LINK HEX [EMULATOR-OPTION...]: the emulated Uno runs the image HEX on a
# pseudo-terminal named LINK, and is waited for until the name is there (and, when
# it watches pins, until its record has them); sets `board`. A --record FILE among the
# options becomes the `record` that last_value reads.
start_board() {
    local link=$1 hex=$2 argument watches=
    shift 2
    for argument in "$@"; do
        case $argument in --digital | --pwm) watches=1 ;; esac
    done
    local previous=
    for argument in "$@"; do
        [ "$previous" = --record ] && record=$argument
        previous=$argument
    done
    "$emulator" --firmware "$hex" --link "$link" "$@" >>"$work/emulator.words" 2>>"$work/emulator.log" &
    board=$!
    board_link=$link
    pids+=("$board")
    if ! wait_until 30 board_started "$link" "$watches"; then
        echo "the emulated board did not start:" >&2
        cat "$work/emulator.log" >&2
        exit 1
    fi
}

board_started() {
    [ -e "$1" ] && { [ -z "$2" ] || [ -s "$record" ]; }
}

# Ends the board started last; its link goes with it, as an unplugged board's name does.
stop_board() {
    kill "$board" 2>/dev/null || true
    kill -CONT "$board" 2>/dev/null || true
    wait "$board" 2>/dev/null || true
    rm -f "$board_link"
}

# The last value the record holds for one pin ("pwm 3", "digital 4").
last_value() {
    awk -v kind="$1" -v pin="$2" '$2 == kind && $3 == pin { value = $4 } END { print value }' "$record"
}

value_is() {
    [ "$(last_value "$1" "$2")" = "$3" ]
}

# wait_for_value KIND PIN VALUE [SECONDS]: until the record's last value for the pin is VALUE.
wait_for_value() {
    wait_until "${4:-30}" value_is "$1" "$2" "$3"
}

# ---- the shared wiring: the kits

# The vehicles the shell tests drive, each a wiring file beside this one with outputs A
# and C on its drivers and a horn on button 1: the motor shield's direction-pwm, a
# TB6612's two-inputs with one standby pin for both, a servo beside a two-pwm bridge,
# the L293D shield's motors behind its shift register, and the I2C shield's on its
# PCA9685. use_kit NAME tells what the emulated Uno's record shows of it, the pins as
# lists of KIND:PIN=VALUE (a level, a PWM duty, a servo's pulse in µs, a shift
# register's latched byte, a PCA9685 channel's share of 4096):
#   kit_horn        button 1's pin: 4 unless the kit's driver takes it
#   kit_watch       the emulator's options that watch its pins, the horn's too
#   kit_set_up      the board set up by the program
#   kit_forward     both outputs forward at the stick's full power (level 4)
#   kit_backward    both backward at that power
#   kit_stopped     every pin as each stop must leave it, a power pin first
#   kit_stop_bytes, kit_start_bytes
#                   the whole stop as it goes out after driving forward with the horn
#                   on, and output A's start, in hex; empty where not told
# A new kit is a wiring file, a case here and its name in driver_kits (tests/CMakeLists.txt).
kits=(motor-shield tb6612 servo-and-two-pwm l293d-shield pca9685-shield)

use_kit() {
    kit=$1
    kit_horn=4
    kit_stop_bytes=
    kit_start_bytes=
    case $kit in
    motor-shield)
        kit_watch=(--pwm 3,11 --digital 4,9,12)
        kit_set_up="digital:9=1"
        kit_forward="digital:12=1 pwm:3=173 pwm:11=173"
        kit_backward="digital:12=0 pwm:3=173"
        kit_stopped="pwm:3=0 pwm:11=0 digital:9=1"
        # Both PWMs 0, port 0 all low (the horn's pin 4), port 1 with both brakes (8, 9)
        # on and the direction pins (12, 13) still forward.
        kit_stop_bytes="E3 00 00 EB 00 00 90 00 00 91 33 00"
        kit_start_bytes="E3 2D 01" ;;
    tb6612)
        kit_watch=(--pwm 5,6 --digital 2,4,7,8,12,13)
        kit_set_up="digital:2=1"
        kit_forward="digital:2=1 digital:7=1 digital:8=0 pwm:5=173 digital:12=1 digital:13=0 pwm:6=173"
        kit_backward="digital:7=0 digital:8=1 pwm:5=173 digital:12=0 digital:13=1 pwm:6=173"
        kit_stopped="pwm:5=0 pwm:6=0 digital:2=0 digital:7=0 digital:8=0 digital:12=0 digital:13=0"
        kit_stop_bytes="E5 00 00 E6 00 00 90 00 00 91 00 00"
        kit_start_bytes="E5 2D 01" ;;
    servo-and-two-pwm)
        # Mirrored: forward is below its stop of 1480 µs, by 400 µs at full duty.
        kit_watch=(--servo 9 --pwm 3,11 --digital 4)
        kit_set_up="servo:9=1480"
        kit_forward="servo:9=1209 pwm:3=173 pwm:11=0"
        kit_backward="servo:9=1751 pwm:3=0 pwm:11=173"
        kit_stopped="pwm:3=0 pwm:11=0 servo:9=1480"
        kit_stop_bytes="E9 48 0B E3 00 00 EB 00 00 90 00 00"
        kit_start_bytes="E9 39 09" ;;
    l293d-shield)
        # M1 (PWM 11, the register's bits 2 forward and 3 backward) and M4 (PWM 5, bits 0 and
        # 6); the register's latch, clock and data on 12, 4 and 8, its outputs on while 7 is low.
        kit_horn=2
        kit_watch=(--pwm 5,11 --digital 2,7 --shift 12,4,8)
        kit_set_up="shift:12=0"
        kit_forward="shift:12=5 pwm:11=173 pwm:5=173"
        kit_backward="shift:12=72 pwm:11=173 pwm:5=173"
        kit_stopped="pwm:11=0 pwm:5=0 shift:12=0 digital:7=0" ;;
    pca9685-shield)
        # M1 and M2 (the chip's channel n recorded as 9600 + n): the duty on channels 8 and 13,
        # forward on 10 and 11, backward on 9 and 12; stopped, all three off. Its set-up leaves
        # the channels off, as they were.
        kit_watch=(--pca9685 0x60 --digital 4)
        kit_set_up="pca9685:9608=0 pca9685:9613=0"
        kit_forward="pca9685:9608=2779 pca9685:9610=4096 pca9685:9609=0 pca9685:9613=2779 pca9685:9611=4096 pca9685:9612=0"
        kit_backward="pca9685:9608=2779 pca9685:9610=0 pca9685:9609=4096 pca9685:9613=2779 pca9685:9611=0 pca9685:9612=4096"
        kit_stopped="pca9685:9608=0 pca9685:9613=0 pca9685:9609=0 pca9685:9610=0 pca9685:9611=0 pca9685:9612=0" ;;
    *)
        echo "no kit $kit" >&2
        return 1 ;;
    esac
}

# The kit's wiring, written to FILE; given a timeout in ms, our firmware's failsafe
# stops the board after that long without a word from the program.
#   kit_wiring FILE [FAILSAFE-MS]
kit_wiring() {
    cp "$testing_lib/$kit.conf" "$1"
    [ -z "${2:-}" ] || printf '[failsafe]\ntimeout = %s\n' "$2" >>"$1"
}

# A servo's pulse wanders a few µs with the serial port's interrupts.
servo_tolerance=12

# Whether the record's last values are those of a list (KIND:PIN=VALUE ...), read in one pass.
pins_are() {
    awk -v want="$1" -v tolerance="$servo_tolerance" '
        BEGIN {
            n = split(want, items, " ")
            for (i = 1; i <= n; i++) {
                split(items[i], part, /[:=]/)
                key[i] = part[1] " " part[2]
                value[i] = part[3]
                servo[i] = part[1] == "servo"
                watched[key[i]] = 1
            }
        }
        ($2 " " $3) in watched { last[$2 " " $3] = $4 }
        END {
            for (i = 1; i <= n; i++) {
                if (!(key[i] in last))
                    exit 1
                off = last[key[i]] - value[i]
                if (off < 0)
                    off = -off
                if (off > (servo[i] ? tolerance : 0))
                    exit 1
            }
        }' "$record"
}

# What the record last shows of the pins of a list, for a failure's message: "pwm 3 at 0, ...".
pins_shown() {
    local item kind pin shown=
    for item in $1; do
        kind=${item%%:*} pin=${item#*:} pin=${pin%%=*}
        shown+="${shown:+, }$kind $pin at '$(last_value "$kind" "$pin")'"
    done
    echo "$shown"
}

# The items of a list that give a motor its power, a PWM duty, a servo's pulse or a PWM
# chip's channel: at their stop, the motor stands still whatever the other pins say.
power_of() {
    local item kept=
    for item in $1; do
        case $item in pwm:* | servo:* | pca9685:*) kept+="${kept:+ }$item" ;; esac
    done
    echo "$kept"
}

# The items of a list but its servos': a servo's pulse shows its width only as it ends, up
# to a period (20 ms) after the board took the write, the other pins' values at once.
without_servos() {
    local item kept=
    for item in $1; do
        case $item in servo:*) ;; *) kept+="${kept:+ }$item" ;; esac
    done
    echo "$kept"
}

# The first pin of a list, as "KIND PIN".
first_pin() {
    local item=${1%% *}
    local pin=${item#*:}
    echo "${item%%:*} ${pin%%=*}"
}

# ---- the network

# A TCP port of the loopback address that nothing listens on now.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# ser2net shares the serial port LINK on a TCP port of the loopback address,
# configured as the README shows: on PORT where given, else on a free one. Waited
# for until it listens; sets `bridge` (its process), `bridge_port` and `bridge_url`.
#   start_bridge LINK [PORT]
start_bridge() {
    local link=$1 port=${2:-}
    command -v ser2net >/dev/null || skip "ser2net is not installed"
    [ -n "$port" ] || port=$(free_port)
    cat >"$work/ser2net.yaml" <<EOF
connection: &vehicle
  accepter: tcp,127.0.0.1,$port
  connector: serialdev,$link,57600n81,local
  options:
    kickolduser: true
EOF
    ser2net -n -c "$work/ser2net.yaml" >>"$work/ser2net.log" 2>&1 &
    bridge=$!
    pids+=("$bridge")
    bridge_port=$port
    bridge_url=tcp://127.0.0.1:$port
    if ! wait_until 30 listens "$port"; then
        echo "ser2net did not listen on $port:" >&2
        cat "$work/ser2net.log" >&2
        exit 1
    fi
}

listens() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Ends the bridge, and waits until it has let go of its port.
stop_bridge() {
    [ -n "${bridge:-}" ] || return 0
    kill "$bridge" 2>/dev/null || true
    kill -CONT "$bridge" 2>/dev/null || true
    wait "$bridge" 2>/dev/null || true
    bridge=
}

# A board on the network, played by fake-tcp-board.py (which says what each kind
# does) on free ports of the loopback address, writing what happens to LOG; sets
# `fake_board` (its process) and `fake_ports`, one a listener.
#   start_fake_tcp_board silent|drops-out|full LOG [LISTENERS]
start_fake_tcp_board() {
    local kind=$1 log=$2 listeners=${3:-1}
    : >"$log"
    rm -f "$work/fake-board.ports"
    python3 "$testing_lib/fake-tcp-board.py" "$kind" "$listeners" "$log" "$work/fake-board.ports" \
        2>>"$work/fake-board.err" &
    fake_board=$!
    pids+=("$fake_board")
    if ! wait_until 30 test -s "$work/fake-board.ports"; then
        echo "the fake board did not listen:" >&2
        cat "$work/fake-board.err" >&2
        exit 1
    fi
    read -ra fake_ports <"$work/fake-board.ports"
}

stop_fake_tcp_board() {
    kill "$fake_board" 2>/dev/null || true
    wait "$fake_board" 2>/dev/null || true
}

# ---- Wine, for the Windows tests

# A Linux path as Wine's Z: drive names it.
windows_path() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }

# The test prefix that wine-env.sh set up in STATE: skips where it could not, else
# exports the loader, the server and the prefix for the commands that follow.
use_wine_prefix() {
    [ -f "$1/skip" ] && skip "$(cat "$1/skip")"
    # shellcheck disable=SC1091
    source "$1/env"
    export WINEPREFIX=$DORVANE_PREFIX WINEDEBUG=-all
}

# A throwaway prefix of its own for a Windows build's exe, of the exe's bitness,
# with the build's stand-in control registered, in the work folder; gone with it.
#   own_wine_prefix BUILD-DIR
own_wine_prefix() {
    local bits=32
    x86_64-w64-mingw32-objdump -f "$1/DorvaneJoystick.exe" | grep -q x86-64 && bits=64
    trap 'bash "$testing_lib/../windows/wine-env.sh" cleanup "$work/wine"; end_work' EXIT
    bash "$testing_lib/../windows/wine-env.sh" setup "$work/wine" "$bits" "$1/StandInControl.dll"
    use_wine_prefix "$work/wine"
}
