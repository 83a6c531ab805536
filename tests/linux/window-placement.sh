#!/usr/bin/env bash
# Runs dorvane-joystick on Xvfb screens of several sizes and at several scale
# factors, under openbox and with no window manager, and checks that both
# windows lie wholly on the screen, the main window's frame at its stored place,
# neither frame over the other, and the top edges of both frames level unless
# the Brick window stands below or had to rise to fit.
#   window-placement.sh PROGRAM [SIZE:SCALE:MANAGER:BRICK]
set -euo pipefail

program=$1
if [ $# -eq 1 ]; then
    runs=()
    for size in 800x600 1024x768 1280x800 1920x1080; do
        for scale in 1 1.5 2 3; do
            # Only where the screen holds the main window at its place (the frame's
            # title bar and borders stay as they are).
            awk -v s="$scale" -v w="${size%x*}" -v h="${size#*x}" \
                'BEGIN { exit !((233 + 119) * s + 2 <= w && (96 + 216) * s + 22 <= h) }' || continue
            runs+=("$size:$scale:openbox:simulated")
        done
    done
    runs+=(1280x800:1:none:simulated 1024x768:1:openbox:board 1920x1080:2:openbox:board)
    # Each run has a display of its own, so a few go side by side.
    printf '%s\n' "${runs[@]}" | xargs -P 4 -I RUN "$0" "$program" RUN
    exit
fi

run=$2
IFS=: read -r size scale manager brick <<<"$run"
screen_width=${size%x*}
screen_height=${size#*x}
row=$run

. "$(dirname "$0")/../lib/desktop.sh"
make_work window-placement
start_display "$size"
if [ "$manager" = openbox ]; then start_openbox; fi

arguments=(--virtual-stick)
# A network port that refuses at once: the search ends quickly, the address shown.
[ "$brick" = board ] && arguments+=(--brick board --port tcp://127.0.0.1:9)
QT_SCALE_FACTOR=$scale "$program" "${arguments[@]}" >/dev/null 2>&1 &
pids+=($!)

main=$(wait_for_window "$program_title") && brick=$(wait_for_window Brick) || { fail "the windows did not show"; exit 1; }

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
# both stand still from one look to the next.
previous=
stand_still() {
    local now
    now="$(frame "$main") $(frame "$brick")"
    [ "$now" = "$previous" ] && return 0
    previous=$now
    return 1
}
poll=0.2 wait_until 30 stand_still || fail "the windows did not stand still"

read -r main_left main_top main_right main_bottom < <(frame "$main")
read -r brick_left brick_top brick_right brick_bottom < <(frame "$brick")
echo "$run: main frame $main_left,$main_top-$main_right,$main_bottom;" \
    "Brick frame $brick_left,$brick_top-$brick_right,$brick_bottom"

# Qt keeps the frame's extents in its own pixels, so a frame may come out a
# rounded pixel of those larger on the screen.
slack=$(awk -v s="$scale" 'BEGIN { print int(s) < s ? int(s) + 1 : s }')
for name in main brick; do
    left=${name}_left top=${name}_top right=${name}_right bottom=${name}_bottom
    if [ "${!left}" -lt $((-slack)) ] || [ "${!top}" -lt $((-slack)) ] ||
        [ "${!right}" -gt $((screen_width + slack)) ] || [ "${!bottom}" -gt $((screen_height + slack)) ]; then
        fail "the $name window reaches off the screen"
    fi
done
# The stored place in Qt's pixels, on the screen's: a pixel either way for rounding.
read -r place_left place_top < <(awk -v s="$scale" 'BEGIN { print int(233 * s), int(96 * s) }')
if [ $((main_left - place_left)) -lt -1 ] || [ $((main_left - place_left)) -gt 1 ] ||
    [ $((main_top - place_top)) -lt -1 ] || [ $((main_top - place_top)) -gt 1 ]; then
    fail "the main window's frame is at $main_left,$main_top, not $place_left,$place_top"
fi
if [ "$brick_left" -lt "$main_right" ] && [ "$brick_right" -gt "$main_left" ] &&
    [ "$brick_top" -lt "$main_bottom" ] && [ "$brick_bottom" -gt "$main_top" ]; then
    fail "the windows' frames overlap"
fi
# Raised, it rises just enough: to the screen's bottom edge, or wholly to its top.
if [ "$brick_top" != "$main_top" ] && [ "$brick_top" -lt "$main_bottom" ] &&
    [ $((screen_height - brick_bottom)) -gt "$slack" ] && [ "$brick_top" -gt "$slack" ]; then
    fail "the Brick window's frame top is $brick_top, the main window's $main_top, and it did not need to rise"
fi
finish "$run: both windows on the screen, where they belong"
