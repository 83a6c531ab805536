#!/usr/bin/env bash
# Starts dorvane-joystick in the languages a desktop may ask for and reads the
# Brick window's title, a text of the program's own: German where German is
# the first language the program speaks, English where English comes first or
# no language has a translation. The main window's title, a text shared with the
# Windows build, stays English throughout.
#   languages.sh PROGRAM
set -euo pipefail

program=$1
. "$(dirname "$0")/../lib/desktop.sh"
make_work languages
start_display
# A window manager stays connected between the runs: an X server with no client
# left resets, and a program that connects meanwhile finds no display.
start_openbox

# Both windows show, or the program has ended.
shown_or_ended() {
    { window_shows "$program_title" && window_shows "$1"; } || process_gone "$2"
}

# $1: what the case is; $2: the Brick window's title expected; the rest: the
# environment the program starts in, besides the display. No language of the
# tests' own environment reaches it.
run() {
    local case=$1 title=$2 pid
    shift 2
    env -u LANG -u LANGUAGE -u LC_ALL -u LC_MESSAGES "$@" "$program" --virtual-stick >"$work/out" 2>&1 &
    pid=$!
    pids+=("$pid")
    wait_until 30 shown_or_ended "$title" "$pid" || true
    if ! window_shows "$program_title" || ! window_shows "$title"; then
        fail "$case: no windows titled 'Dorvane Joystick' and '$title'; up were:" \
            "$(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' ',')" "$(cat "$work/out")"
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

run "German, with no system locale made for it" Baustein LANG=de_DE.UTF-8
run "German by LC_ALL" Baustein LC_ALL=de_DE.UTF-8
run "French first, which has no translation, then German" Baustein LANG=fr_FR.UTF-8 LANGUAGE=fr:de
run "English first, then German" Brick LANG=de_DE.UTF-8 LANGUAGE=en_GB:de
run "no language: the C locale" Brick LANG=C.UTF-8
run "Austrian German" Baustein LANG=de_AT.UTF-8

finish "languages: all cases passed"
