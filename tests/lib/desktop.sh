# What the tests and the scripts that run dorvane-joystick on an X display of their
# own share, sourced, not run: the display and its window manager, finding, working
# and closing the program's windows through X as a user does, and picturing them.
# Sources testing.sh, whose work folder and waits these use.

# shellcheck source=testing.sh
. "$(dirname "${BASH_SOURCE[0]}")/testing.sh"

# The program's name, which its main window and its boxes bear.
program_title='Dorvane Joystick'

# An Xvfb display of the size given (1024x768 if none) for what follows: the server
# picks a free number itself, so that scripts run side by side never share one.
# Exports DISPLAY; sets `display` and `xvfb` (its process).
start_display() {
    local size=${1:-1024x768}
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    xvfb=$!
    pids+=("$xvfb")
    wait_until 30 grep -q . "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
    display=":$(head -1 "$work/display")"
    export DISPLAY=$display
}

# openbox on $DISPLAY, waited for until it says it can activate a window, which it
# does once it manages the screen. One that did not come up in time is started once
# more; a second failure ends the script.
start_openbox() {
    local try
    for try in 1 2; do
        openbox >/dev/null 2>&1 &
        pids+=($!)
        wait_until 15 manages_the_screen && return 0
        echo "openbox did not manage the screen in time (try $try)" >&2
        kill "${pids[-1]}" 2>/dev/null || true
    done
    exit 1
}

manages_the_screen() {
    xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_ACTIVE_WINDOW'
}

# A quiet colour behind the windows, for a picture.
paint_desktop() {
    convert -size 16x16 xc:'#56697a' "$work/desktop.png"
    # display answers 1 for the root window even when it has painted it.
    display -window root "$work/desktop.png" || true
}

# The visible windows titled exactly $1, one a line.
windows_named() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true
}

window_id() {
    windows_named "$1" | head -1
}

window_shows() {
    [ -n "$(window_id "$1")" ]
}

# wait_for_window TITLE [SECONDS]: prints the window's id once it shows; returns 1
# if it has not by then.
wait_for_window() {
    wait_until "${2:-30}" window_shows "$1" || return 1
    window_id "$1"
}

# A box of the program's, told from its main window $1 by its id: both bear the
# program's name. Prints nothing while there is none.
box_beside() {
    windows_named "$program_title" | { grep -vx "$1" || true; } | head -1
}

box_shows() {
    [ -n "$(box_beside "$1")" ]
}

window_gone() {
    ! xdotool search --onlyvisible --name . 2>/dev/null | grep -qx "$1"
}

# answer_box BOX: presses Return in the box, and waits until it is gone.
answer_box() {
    xdotool windowactivate --sync "$1" key Return
    wait_until 30 window_gone "$1"
}

# Gives window $1 the keys, and waits until it has them.
activate() {
    xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1" >/dev/null 2>&1 || true
    wait_until 30 is_active "$1"
}

is_active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

# Alt+F4 to window $1 through the window manager, as a user closes it; tried again
# while the window manager does not take the activation.
close_window() {
    wait_until 30 xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4
}

# await_exit PID SECONDS: waits for the process to end, and sets `status` to its exit
# status. One still running then is killed, and 1 returned.
await_exit() {
    local pid=$1 killed=0
    if ! wait_until "$2" process_gone "$pid"; then
        kill -KILL "$pid" 2>/dev/null || true
        killed=1
    fi
    status=0
    wait "$pid" || status=$?
    return "$killed"
}

process_gone() {
    ! kill -0 "$1" 2>/dev/null
}

# ---- for the scripts that picture the program

# Installs what is missing and builds the program and the targets given.
build_program() {
    (cd "$repository" && scripts/install-deps.sh desktop &&
        cmake --preset linux >/dev/null &&
        cmake --build --preset linux --target dorvane-joystick "$@")
}

# Starts the program with the on-screen stick and the arguments given, waits until
# the Brick window shows and gives it the keys, which its pad has from the start;
# sets `program` (the process) and `brick` (the window).
start_program() {
    "$repository/build/linux/dorvane-joystick" --virtual-stick "$@" >"$work/program.out" 2>&1 &
    program=$!
    pids+=("$program")
    brick=$(wait_for_window Brick) || { echo "The Brick window did not show." >&2; exit 1; }
    activate "$brick" || { echo "The Brick window did not take the keys." >&2; exit 1; }
}

# Pictures both windows, with a margin around them, into the file given.
picture_windows() {
    local left top right bottom
    read -r left top right bottom < <(
        for window in $(xdotool search --onlyvisible --name "^(Brick|$program_title)\$"); do
            xdotool getwindowgeometry --shell "$window"
        done | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{
                h=$2; if (!n++ || x < l) l=x; if (n==1 || y < t) t=y
                if (x+w > r) r=x+w; if (y+h > b) b=y+h }
            END { print l-40, t-50, r+30, b+30 }')
    import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$1"
}

# still_picture FILE [IMPORT-OPTION...]: pictures the screen once it stands still,
# the same in three looks half a second apart, as it does once the windows are drawn
# and what they wait for has come.
still_picture() {
    local out=$1
    shift
    rm -f "$work/look.rgb"
    same_looks=0
    poll=0.5 wait_until 60 stands_still "$@" || echo "the screen did not stand still; pictured as it was" >&2
    import -window root "$@" "$out"
}

stands_still() {
    import -window root "$@" rgb:"$work/look.new" 2>/dev/null || return 1
    if [ -f "$work/look.rgb" ] && cmp -s "$work/look.new" "$work/look.rgb"; then
        same_looks=$((same_looks + 1))
    else
        same_looks=0
        mv "$work/look.new" "$work/look.rgb"
    fi
    [ "$same_looks" -ge 2 ]
}
