#!/usr/bin/env bash
# Runs dorvane-joystick under weston, Wayland's reference compositor, with no
# screen (its headless back end), on outputs of several sizes and scales, and
# reads weston's scene graph: the program shows one window, titled as the main
# window, wholly on the output and clear of the shell's panel. Then runs it
# where Qt's Wayland plugin is missing, and checks the one line it writes.
#   wayland.sh PROGRAM [WIDTHxHEIGHT:OUTPUT-SCALE:QT-SCALE:BRICK]
set -euo pipefail

program=$1
. "$(dirname "$0")/../lib/desktop.sh"
if ! command -v weston >/dev/null || ! command -v weston-debug >/dev/null; then
    skip "weston is not installed (scripts/install-deps.sh linux installs it)"
fi
if [ $# -eq 1 ]; then
    runs=(800x600:1:1:simulated 1024x768:1:1:simulated 1280x800:1:1:simulated 1920x1080:1:1:simulated
          1920x1080:2:1:simulated 1280x800:1:1.5:simulated 1920x1080:1:3:simulated 1024x768:1:1:board)
    printf '%s\n' "${runs[@]}" | xargs -P 4 -I RUN "$0" "$program" RUN
    "$0" "$program" missing-plugin
    exit
fi

make_work wayland

if [ "$2" = missing-plugin ]; then
    # The program beside a qt.conf that puts Qt's plugins where there are none.
    cp "$program" "$work/dorvane-joystick"
    printf '[Paths]\nPrefix=%s/no-qt\n' "$work" >"$work/qt.conf"
    status=0
    output=$(QT_QPA_PLATFORM=wayland "$work/dorvane-joystick" 2>&1) || status=$?
    expected='dorvane-joystick: cannot open a window: Could not find the Qt platform plugin "wayland" in ""'
    expected+=' (install the package qt6-wayland)'
    if [ "$status" -ne 1 ] || [ "$output" != "$expected" ]; then
        echo "FAIL (missing plugin): exit $status, said:"$'\n'"$output" >&2
        exit 1
    fi
    echo "missing plugin: $output"
    exit 0
fi

run=$2
IFS=: read -r size output_scale qt_scale brick <<<"$run"
width=${size%x*}
height=${size#*x}
row=$run
# Each check here needs the ones before it.
fail_now() {
    fail "$@"
    exit 1
}

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export WAYLAND_DISPLAY=dorvane-test
# The output in the compositor's own units, of which a scaled output has fewer
# than pixels.
read -r room_width room_height < <(awk -v w="$width" -v h="$height" -v s="$output_scale" 'BEGIN { print w / s, h / s }')
weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --width="$room_width" --height="$room_height" \
    --scale="$output_scale" --idle-time=0 --debug >"$work/weston.log" 2>&1 &
pids+=($!)
shows_the_panel() {
    weston-debug scene-graph 2>/dev/null | grep -q 'panel for output'
}
wait_until 30 shows_the_panel || fail_now "weston did not start: $(tail -3 "$work/weston.log")"

arguments=(--virtual-stick)
[ "$brick" = board ] && arguments+=(--brick board --port tcp://127.0.0.1:9)
QT_QPA_PLATFORM=wayland QT_SCALE_FACTOR=$qt_scale "$program" "${arguments[@]}" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

# The program's top-level views as "TITLE|LEFT TOP RIGHT BOTTOM", one a line,
# once each has a place; and the panel's bottom edge.
windows() {
    # "View 0 (role xdg_toplevel, PID 7817, ... top-level window 'TITLE' of APP-ID, ...)",
    # then "position: (25, 99) -> (800, 632)".
    weston-debug scene-graph 2>/dev/null | awk -F "'" -v pid="$program_pid" '
        /role xdg_toplevel/ && $1 ~ "PID " pid "," { title = $2; want = 1; next }
        want && /position:/ {
            gsub(/[(),>-]/, " "); split($0, at, /[ \t]+/); print title "|" at[3], at[4], at[5], at[6]; want = 0
        }'
}
panel_bottom() {
    weston-debug scene-graph 2>/dev/null |
        awk '/panel for output/ { p = 1; next } p && /position:/ { gsub(/[(),>-]/, " "); print $5; exit }'
}
# Placed, and standing still from one look to the next.
previous=
now=
placed() {
    now=$(windows)
    [ -n "$now" ] && [ "$now" = "$previous" ] && return 0
    previous=$now
    kill -0 "$program_pid" 2>/dev/null || fail_now "the program ended: $(cat "$work/program.log")"
    return 1
}
poll=0.2 wait_until 30 placed || true
[ -n "$now" ] || fail_now "no window showed: $(cat "$work/program.log")"
echo "$run: $now"

[ "$(wc -l <<<"$now")" -eq 1 ] ||
    fail_now "the program shows $(wc -l <<<"$now") windows, which the compositor may stack one over the other: $now"
IFS='|' read -r title place <<<"$now"
read -r left top right bottom <<<"$place"
[ "$title" = "Dorvane Joystick" ] || fail_now "the window is titled '$title'"
# Wide enough for the title beside the buttons of Qt's own title bar.
[ $((right - left)) -ge 300 ] || fail_now "the window is $((right - left)) wide, too narrow for its title"
if [ "$left" -lt 0 ] || [ "$top" -lt "$(panel_bottom)" ] || [ "$right" -gt "$room_width" ] ||
    [ "$bottom" -gt "$room_height" ]; then
    fail_now "the window ($left,$top-$right,$bottom) is not wholly on the output below the panel (${room_width}x$room_height)"
fi
