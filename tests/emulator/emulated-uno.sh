#!/usr/bin/env bash
# The emulated Uno as its user meets it: --help, the words for a wiring's outputs as the
# host drives pins (on our own firmware, the default image), and the message and exit
# code for a firmware or wiring file it cannot use, or a link another board holds.
#   emulated-uno.sh EMULATOR
set -euo pipefail

emulator=$(realpath "$1")
. "$(dirname "$0")/../lib/testing.sh"
make_work emulated-uno
# No wiring of this machine's user is read.
export XDG_CONFIG_HOME=$work

# Waits for a line of $work/words that holds $1.
wait_for_words() {
    wait_until 30 grep -qF -- "$1" "$work/words"
}

help=$("$emulator" --help) || fail "--help exited with $?"
for option in --firmware --link --wiring --version --record; do
    grep -q -- "^  $option" <<<"$help" || fail "--help does not describe $option"
done

# Files it cannot use: each row a name, the file's text, the option, and the message.
valid=':100000000C9434000C9451000C9451000C94510049'
rows=(
    "bad.hex|$valid"$'\n'":0400100000000000F0|--firmware|bad.hex is no firmware image for an Uno: line 2: bad checksum"
    "cut.hex|$valid|--firmware|cut.hex is no firmware image for an Uno: no end-of-file record: the image is cut short"
    "far.hex|:020000040001F9"$'\n'":0100000000FF"$'\n'":00000001FF|--firmware|far.hex is no firmware image for an Uno: data at 0x10000 lies outside the Uno's 32 KiB of flash"
    "pwm.conf|[A]"$'\n'"driver = direction-pwm"$'\n'"direction = 12"$'\n'"pwm = 4|--wiring|pwm.conf:4: pin 4 cannot do PWM on this board (output A pwm)"
    "shield.conf|[A]"$'\n'"driver = l293d-shield"$'\n'"motor = M1"$'\n'"[buttons]"$'\n'"1 = 8|--wiring|shield.conf:5: pin 8 is already used for output A shield data (line 2)"
)
for row in "${rows[@]}"; do
    IFS='|' read -r -d '' name text option message <<<"$row" || true
    message=${message%$'\n'}
    printf '%s\n' "$text" >"$work/$name"
    status=0
    output=$(cd "$work" && "$emulator" "$option" "$name" --link "$work/unused" 2>&1) || status=$?
    [ "$status" -eq 2 ] || fail "$name: exited with $status, not 2"
    grep -qxF "dorvane-emulated-uno: $message" <<<"$output" || fail "$name: said '$output', not '$message'"
    [ ! -e "$work/unused" ] || fail "$name: a link was made all the same"
done

# A wiring with both drivers; the host sets pins as the board brick would.
cat >"$work/board.conf" <<'CONF'
[A]
driver = direction-pwm
direction = 7
pwm = 5
[C]
driver = two-inputs
in1 = 2
in2 = 4
enable = 6
CONF
link=$work/ttyUno
"$emulator" --link "$link" --wiring "$work/board.conf" >"$work/words" 2>"$work/stderr" &
board=$!
pids+=("$board")
wait_for_words "Ctrl+C ends the board" || fail "no start-up words: $(cat "$work/words" "$work/stderr")"
grep -q "our own firmware is not at" "$work/stderr" && skip "$(cat "$work/stderr")"
grep -qE "^Drive it: .*(dorvane-joystick|scripts/run.sh) --virtual-stick --brick board --port $link --board-config $work/board.conf$" "$work/words" ||
    fail "the start-up words do not say how to drive it"
# A second board on the same link would leave the first where nobody reaches it.
status=0
output=$("$emulator" --link "$link" 2>&1) || status=$?
[ "$status" -eq 1 ] && grep -qF "another emulated Uno runs on $link" <<<"$output" ||
    fail "a second board on $link exited with $status: $output"
stty -F "$link" raw -echo
exec 3<>"$link"
# Modes: 7, 2, 4, 13 outputs; 5 and 6 PWM. Then pin 7 high (port 0 = 0x80), 5 at 145, pin 4
# high (port 0 = 0x90), 6 at 200, pin 13 high (port 1 = 0x20).
printf '\xF4\x07\x01\xF4\x02\x01\xF4\x04\x01\xF4\x0D\x01\xF4\x05\x03\xF4\x06\x03' >&3
printf '\x90\x00\x01\xE5\x11\x01' >&3
wait_for_words "output A (left): forward at 57%  [direction pin 7 high, power pin 5 PWM 145/255]" ||
    fail "no words for output A forward: $(cat "$work/words")"
printf '\x90\x10\x01\xE6\x48\x01\x91\x20\x00' >&3
wait_for_words "output C (right): backward at 78%  [in1 pin 2 low, in2 pin 4 high, enable pin 6 PWM 200/255]" ||
    fail "no words for output C backward: $(cat "$work/words")"
wait_for_words "pin 13: high" || fail "no words for pin 13: $(cat "$work/words")"
exec 3>&-

kill "$board"
status=0
wait "$board" || status=$?
[ "$status" -eq 0 ] || fail "the board exited with $status on SIGTERM: $(cat "$work/stderr")"
[ ! -e "$link" ] || fail "its link outlived it"

finish "ok: help, the words for a wiring's outputs, and the files it cannot use"
