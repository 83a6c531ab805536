#!/usr/bin/env bash
# Checks dorvane-joystick as installed, the way a desktop and its user find it.
#   installed-tree.sh install BUILD-DIR DESTDIR        a fresh `cmake --install` into DESTDIR, prefix /usr
#   installed-tree.sh check ROOT VERSION [CHECK...]    ROOT is a DESTDIR, an unpacked package, or /
# Checks: files desktop-entry metainfo man-page version man-page-options emulated-uno; all when none
# is named.
set -euo pipefail

app_id=org.dorvane.DorvaneJoystick
programs=(dorvane-joystick dorvane-emulated-uno)
all_checks=(files desktop-entry metainfo man-page version man-page-options emulated-uno)
icon_sizes=(16 22 24 32 48 64 128 256)
. "$(dirname "$0")/../lib/testing.sh"

expected_files() {
    for program in "${programs[@]}"; do
        echo "usr/bin/$program"
        echo "usr/share/man/man1/$program.1.gz"
    done
    echo usr/share/applications/$app_id.desktop
    echo usr/share/metainfo/$app_id.metainfo.xml
    echo usr/share/dorvane-joystick/firmware/DorvaneFirmata.hex
    echo usr/share/doc/dorvane-joystick/copyright
    echo usr/share/doc/dorvane-joystick/changelog.gz
    for example in arduino-motor-shield continuous-servos l293d-shield l298n l9110s pca9685-shield tb6612; do
        echo "usr/share/doc/dorvane-joystick/examples/$example.conf"
    done
    echo usr/share/dorvane-joystick/translations/dorvane-joystick_de.qm
    for size in "${icon_sizes[@]}"; do
        echo "usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
    done
}

# Exactly the expected files: nothing missing, and no test program, library or header slipped in.
check_files() {
    local difference
    difference=$(diff <(expected_files | sort) <(find "$root" \( -type f -o -type l \) -printf '%P\n' | sort)) ||
        fail "installed files differ from the expected ones (< missing, > unexpected):"$'\n'"$difference"
    for program in "${programs[@]}"; do
        [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is not executable"
    done
}

check_desktop_entry() {
    local entry=$root/usr/share/applications/$app_id.desktop report
    # Hints count too: each one is a way a menu may show the entry wrongly.
    if ! report=$(desktop-file-validate "$entry" 2>&1) || [ -n "$report" ]; then
        fail "desktop-file-validate: $report"
    fi
    grep -qx "Icon=$app_id" "$entry" || fail "the desktop entry does not name the icon $app_id"
    local program arguments output
    while read -r program arguments; do
        [ -x "$root/usr/bin/$program" ] || fail "the desktop entry starts $program, which is not in usr/bin"
        # Each action's options are ones the program takes (word splitting intended: no quotes there).
        # shellcheck disable=SC2086
        output=$(run_program "$program" $arguments --help) || fail "the desktop entry's '$program $arguments' is refused: $output"
    done < <(sed -n 's/^Exec=//p' "$entry")
}

check_metainfo() {
    local metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml report
    report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $app_id.desktop"
}

check_man_page() {
    local program report
    for program in "${programs[@]}"; do
        if ! report=$(zcat "$root/usr/share/man/man1/$program.1.gz" | groff -man -ww -z -Tutf8 2>&1) ||
            [ -n "$report" ]; then
            fail "groff warns about $program's man page: $report"
        fi
    done
}

# The manual's options of program $1: the tags of its OPTIONS section, one a line, sorted.
man_page_options() {
    zcat "$root/usr/share/man/man1/$1.1.gz" |
        sed -n '/^\.SH OPTIONS/,/^\.SH /{/^\.TP/{n;p}}' | sed 's/\\-/-/g; s/"[^"]*"/ /g' |
        awk '{ for (i = 2; i <= NF; i++) print $i }' | sort -u
}

# The options --help lists: on each indented line that begins with a dash, the
# words up to the first that is not an option ("-h, --help  Displays ...").
help_options() {
    awk '/^ +-/ { for (i = 1; i <= NF; i++) { word = $i; sub(/,$/, "", word); if (word !~ /^-/) break; print word } }' <<<"$1" |
        sort -u
}

# Run without a display on purpose: asking for the version or the usage needs none.
#   run_program PROGRAM ARGUMENT...
run_program() {
    local program=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$root/usr/bin/$program" "$@" 2>&1
}

check_version() {
    local program output status
    for program in "${programs[@]}"; do
        output=$(run_program "$program" --version) && status=0 || status=$?
        [ "$status" -eq 0 ] || fail "$program --version exited with $status: $output"
        grep -qwF "$version" <<<"$output" || fail "$program --version does not print $version: $output"
    done
}

check_man_page_options() {
    local program output status difference
    for program in "${programs[@]}"; do
        output=$(run_program "$program" --help) && status=0 || status=$?
        [ "$status" -eq 0 ] || fail "$program --help exited with $status: $output"
        difference=$(diff <(help_options "$output") <(man_page_options "$program")) ||
            fail "$program's man page's options differ from --help's (< only in --help, > only in the man page):"$'\n'"$difference"
    done
}

# The installed emulated Uno runs the installed firmware by default, where its link says.
check_emulated_uno() {
    local work pid deadline started=
    work=$(mktemp -d)
    # Its own config folder, so that no wiring of this machine's user is read.
    XDG_CONFIG_HOME=$work "$root/usr/bin/dorvane-emulated-uno" --link "$work/ttyUno" >"$work/words" 2>&1 &
    pid=$!
    deadline=$((SECONDS + 20))
    while [ $SECONDS -lt $deadline ] && kill -0 "$pid" 2>/dev/null; do
        if [ -L "$work/ttyUno" ] && grep -q "Ctrl+C ends the board" "$work/words"; then
            started=1
            break
        fi
        sleep 0.05
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [ -n "$started" ] || fail "the installed emulated Uno did not start: $(cat "$work/words")"
    grep -qxF "An emulated Uno runs $root/usr/share/dorvane-joystick/firmware/DorvaneFirmata.hex." "$work/words" ||
        fail "the installed emulated Uno does not run the installed firmware: $(head -1 "$work/words")"
    rm -rf "$work"
}

case "${1:-}" in
    install)
        build=${2:?usage: $0 install BUILD-DIR DESTDIR}
        destdir=${3:?usage: $0 install BUILD-DIR DESTDIR}
        rm -rf "$destdir"
        DESTDIR=$destdir cmake --install "$build" --prefix /usr >/dev/null
        ;;
    check)
        root=${2:?usage: $0 check ROOT VERSION [CHECK...]}
        root=${root%/}
        version=${3:?usage: $0 check ROOT VERSION [CHECK...]}
        shift 3
        checks=("$@")
        [ ${#checks[@]} -gt 0 ] || checks=("${all_checks[@]}")
        for check in "${checks[@]}"; do
            case $check in
                files | desktop-entry | metainfo | man-page | version | man-page-options | emulated-uno) "check_${check//-/_}" ;;
                *) echo "unknown check: $check" >&2; exit 2 ;;
            esac
        done
        finish "ok: ${checks[*]} in ${root:-/}"
        ;;
    *)
        sed -n '2,5s/^# \{0,1\}//p' "$0" >&2
        exit 2
        ;;
esac
