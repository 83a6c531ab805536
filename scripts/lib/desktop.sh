# Shared by the scripts that run dorvane-joystick on an Xvfb display and work it
# as a user would, through X: sourced, not run.

# Installs what is missing and builds the program.
desktop_build() {
    scripts/install-deps.sh desktop
    cmake --preset linux >/dev/null
    cmake --build --preset linux --target dorvane-joystick
}

# Runs the calling script again inside a fresh Xvfb display of the given size.
desktop_rerun_in_xvfb() {
    local size=$1
    shift
    exec xvfb-run -a -s "-screen 0 ${size}x24" env DORVANE_IN_XVFB=1 "$0" "$@"
}

# Starts the program with the on-screen stick and the arguments given, and waits
# until the Brick window shows; sets PROGRAM_PID and BRICK_WINDOW.
desktop_start_program() {
    build/linux/dorvane-joystick --virtual-stick "$@" >/dev/null 2>&1 &
    PROGRAM_PID=$!
    BRICK_WINDOW=
    for _ in $(seq 50); do
        BRICK_WINDOW=$(xdotool search --onlyvisible --name '^Brick$' 2>/dev/null | head -1) || true
        [ -n "$BRICK_WINDOW" ] && break
        sleep 0.1
    done
    if [ -z "$BRICK_WINDOW" ]; then
        echo "The Brick window did not show." >&2
        exit 1
    fi
    # The pad's field has the Brick window's focus from the start.
    xdotool windowactivate --sync "$BRICK_WINDOW" 2>/dev/null || xdotool windowfocus --sync "$BRICK_WINDOW"
    sleep 1
}

desktop_stop_program() {
    kill "$PROGRAM_PID" 2>/dev/null || true
    wait "$PROGRAM_PID" 2>/dev/null || true
}

# A quiet desktop behind the windows, and a window manager for their frames;
# sets WM_PID.
desktop_start_window_manager() {
    convert -size 16x16 xc:'#56697a' "${TMPDIR:-/tmp}/dorvane-desktop.png"
    # display answers 1 for the root window even when it has painted it.
    display -window root "${TMPDIR:-/tmp}/dorvane-desktop.png" || true
    openbox >/dev/null 2>&1 &
    WM_PID=$!
    sleep 1
}

# Pictures both windows, with a margin around them, into the file given.
desktop_picture_windows() {
    local left top right bottom
    read -r left top right bottom < <(
        for window in $(xdotool search --onlyvisible --name '^(Brick|Dorvane Joystick)$'); do
            xdotool getwindowgeometry --shell "$window"
        done | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{
                h=$2; if (!n++ || x < l) l=x; if (n==1 || y < t) t=y
                if (x+w > r) r=x+w; if (y+h > b) b=y+h }
            END { print l-40, t-50, r+30, b+30 }')
    import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$1"
}
