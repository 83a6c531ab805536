# Sourced by the scripts that run the program on an X display of their own.

# A work folder of its own under /tmp, named after the script: sets `work`. On
# exit every process in `pids` is ended and the folder removed.
make_work() {
    work=$(mktemp -d "/tmp/$1.XXXX")
    pids=()
    trap end_work EXIT
    # A command that ends the script under `set -e` says which it was.
    trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
}

end_work() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}

# An Xvfb display of the size given (1024x768 if none) for the rest of the
# script: the server picks a free number itself, so that scripts run side by
# side never share one.
start_display() {
    local size=${1:-1024x768} number=
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        number=$(head -1 "$work/display")
        [ -n "$number" ] && break
        sleep 0.1
    done
    export DISPLAY=":$number"
}

# Waits up to $2 tenths of a second for the process $1 to end, and sets
# `status` to its exit status. One still running then is killed, and 1 returned.
await_exit() {
    local pid=$1 tenths=$2 killed=0
    for _ in $(seq "$tenths"); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        killed=1
    fi
    status=0
    wait "$pid" || status=$?
    return "$killed"
}

# openbox on $DISPLAY, waited for until it says it can activate a window,
# which it does once it manages the screen. One that did not come up in time
# is started once more; a second failure ends the script.
start_openbox() {
    local try
    for try in 1 2; do
        openbox >/dev/null 2>&1 &
        pids+=($!)
        for _ in $(seq 150); do
            xprop -root _NET_SUPPORTED 2>/dev/null | grep -q '_NET_ACTIVE_WINDOW' && return 0
            sleep 0.1
        done
        echo "openbox did not manage the screen in time (try $try)" >&2
        kill "${pids[-1]}" 2>/dev/null || true
    done
    return 1
}
