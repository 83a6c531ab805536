# Sourced by the scripts that run the program on an X display of their own.

# Runs the script again, with the same arguments, on an Xvfb display of its own.
on_own_display() {
    if [ -z "${DORVANE_IN_XVFB:-}" ]; then
        DORVANE_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
    fi
}

# A work folder of its own under /tmp, named after the script: sets `work`. On
# exit every process in `pids` is ended and the folder removed.
make_work() {
    work=$(mktemp -d "/tmp/$1.XXXX")
    pids=()
    trap end_work EXIT
}

end_work() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}

# openbox on $DISPLAY, waited for until it names itself on the root window,
# which it does once it manages the screen.
start_openbox() {
    openbox >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
}
