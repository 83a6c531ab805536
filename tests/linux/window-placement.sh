#!/usr/bin/env bash
# Runs dorvane-joystick on Xvfb screens of several sizes, under openbox and with
# no window manager, and checks that both windows lie wholly on the screen, the
# main window's frame at its stored place, and the top edges of both frames level.
#   window-placement.sh PROGRAM
set -euo pipefail

program=$1
if [ $# -eq 1 ]; then
    for run in 1280x800:openbox 1024x768:openbox 800x600:openbox 1280x800:none; do
        "$0" "$program" "$run"
    done
    exit 0
fi

size=${2%:*}
manager=${2#*:}
screen_width=${size%x*}
screen_height=${size#*x}
failures=0
fail() {
    echo "FAIL ($size, $manager): $*" >&2
    failures=$((failures + 1))
}

. "$(dirname "$0")/desktop.sh"
make_work window-placement
start_display "$size"
if [ "$manager" = openbox ]; then start_openbox; fi

"$program" --virtual-stick >/dev/null 2>&1 &
pids+=($!)

window_id() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}
for _ in $(seq 100); do
    main=$(window_id 'Dorvane Joystick') || true
    brick=$(window_id Brick) || true
    [ -n "$main" ] && [ -n "$brick" ] && break
    sleep 0.1
done
if [ -z "$main" ] || [ -z "$brick" ]; then
    echo "FAIL ($size, $manager): the windows did not show" >&2
    exit 1
fi

# The frame's left, top, right and bottom on the screen: the client's place and
# size, grown by the frame extents the window manager sets (none without one).
frame() {
    local info extents
    info=$(xwininfo -id "$1")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    [ -n "$extents" ] || extents=0,0,0,0
    awk -v e="$extents" '
        /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
        /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
        END { split(e, m, ","); print x - m[1], y - m[3], x + w + m[2], y + h + m[4] }' <<<"$info"
}

# The window manager frames the windows a moment after they show; wait until
# both stand still.
previous=
for _ in $(seq 30); do
    now="$(frame "$main") $(frame "$brick")"
    [ "$now" = "$previous" ] && break
    previous=$now
    sleep 0.2
done

read -r main_left main_top main_right main_bottom < <(frame "$main")
read -r brick_left brick_top brick_right brick_bottom < <(frame "$brick")
echo "$size, $manager: main frame $main_left,$main_top-$main_right,$main_bottom;" \
    "Brick frame $brick_left,$brick_top-$brick_right,$brick_bottom"

for name in main brick; do
    left=${name}_left top=${name}_top right=${name}_right bottom=${name}_bottom
    if [ "${!left}" -lt 0 ] || [ "${!top}" -lt 0 ] || [ "${!right}" -gt "$screen_width" ] ||
        [ "${!bottom}" -gt "$screen_height" ]; then
        fail "the $name window reaches off the screen"
    fi
done
[ "$main_left,$main_top" = "233,96" ] || fail "the main window's frame is at $main_left,$main_top, not 233,96"
[ "$brick_top" = "$main_top" ] || fail "the Brick window's frame top is $brick_top, the main window's $main_top"
if [ "$screen_width" -ge 1024 ] && [ "$brick_left" -le "$main_right" ]; then
    fail "the Brick window is not beside the main window"
fi
exit $((failures > 0))
