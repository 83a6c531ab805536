#!/usr/bin/env bash
# The Windows tests' environment: an Xvfb display and throwaway Wine prefixes,
# shared by one ctest run. Each bitness runs under its own Wine loader in a prefix
# of its own architecture; nothing relies on the `wine` wrapper's choice of loader.
#   wine-env.sh setup <state-dir> 32|64 <stand-in dll>   Xvfb, a prefix with the stand-in
#                                                        registered, and a bare copy without it
#   wine-env.sh run <state-dir> registered|bare <command...>
#   wine-env.sh cleanup <state-dir>
# Where the machine cannot run the loader (some cannot execute 32-bit code at all),
# setup and run exit with 77, which ctest reports as skipped, and say why.
set -euo pipefail

command=$1
state=$2
shift 2
. "$(dirname "$0")/../lib/testing.sh"

brick_clsid='{F1018E83-A196-11CF-B6FA-80D8E6F30000}'
skip_code=77
export WINEDEBUG=-all

# Wine's helper processes outlive the command that started them; keep their
# output away from ctest's pipe, or ctest waits for them.
quiet() { "$@" </dev/null >>"$state/wine.log" 2>&1; }

# Setup's steps write to the log alone; when one fails, its end is all there is to
# go on, so show it.
show_setup_log() {
    local status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne $skip_code ]; then
        echo "wine.setup failed with exit status $status; the end of $state/wine.log:"
        tail -n 40 "$state/wine.log" 2>/dev/null | tr -d '\r' || echo "(no log)"
    fi
}

skip_if_unable() {
    if [ -f "$state/skip" ]; then
        echo "SKIPPED: $(cat "$state/skip")"
        exit $skip_code
    fi
}

case "$command" in
setup)
    bits=$1
    standin=$2
    rm -rf "$state"
    mkdir -p "$state"
    trap show_setup_log EXIT

    case "$bits" in
    32) loader=/usr/lib/wine/wine arch=win32 ;;
    64) loader=/usr/lib/wine/wine64 arch=win64 ;;
    *) echo "bitness must be 32 or 64, not $bits" >&2; exit 2 ;;
    esac
    # A 64-bit wineserver serves clients of both bitnesses.
    server=/usr/lib/wine/wineserver64
    [ -x "$server" ] || server=/usr/lib/wine/wineserver32
    # The probe: can this machine start the loader at all?
    if ! probe=$("$loader" --version 2>&1); then
        reason="the $bits-bit Wine loader cannot run on this machine ($loader: ${probe##*: })"
        [ -x "$loader" ] || reason="the $bits-bit Wine loader is not installed ($loader)"
        echo "$reason" >"$state/skip"
        skip_if_unable
    fi
    export WINELOADER=$loader WINESERVER=$server WINEARCH=$arch

    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$state/display" </dev/null >>"$state/wine.log" 2>&1 &
    echo $! >"$state/xvfb.pid"
    wait_until 30 test -s "$state/display" || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(cat "$state/display")"

    prefix=$(mktemp -d /tmp/dorvane-wine.XXXXXX)
    bare=$(mktemp -d /tmp/dorvane-wine-bare.XXXXXX)
    cat >"$state/env" <<ENV
export DISPLAY='$DISPLAY' WINELOADER='$WINELOADER' WINESERVER='$WINESERVER' WINEARCH='$WINEARCH'
DORVANE_PREFIX='$prefix'
DORVANE_BARE_PREFIX='$bare'
ENV

    export WINEPREFIX=$prefix
    # No Mono or Gecko installers: nothing here needs them.
    WINEDLLOVERRIDES='mscoree,mshtml=' quiet "$WINELOADER" wineboot -i
    # A virtual desktop: Wine draws the frames and handles activation itself, as
    # Windows would, instead of leaving them to a window manager Xvfb lacks.
    cat >"$state/desktop.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"
REG
    quiet "$WINELOADER" regedit /S "$(windows_path "$state/desktop.reg")"
    quiet "$WINESERVER" -w
    rm -rf "$bare"
    cp -a "$prefix" "$bare"

    cat >"$state/standin.reg" <<REG
REGEDIT4

[HKEY_CLASSES_ROOT\\CLSID\\$brick_clsid\\InprocServer32]
@="$(windows_path "$standin" | sed 's|\\|\\\\|g')"
"ThreadingModel"="Apartment"
REG
    quiet "$WINELOADER" regedit /S "$(windows_path "$state/standin.reg")"
    # Keep one server for the whole run instead of one per test.
    quiet "$WINESERVER" -w
    quiet "$WINESERVER" -p
    echo "$arch Wine prefix $prefix (bare copy $bare) on display $DISPLAY, loader $WINELOADER"
    ;;

run)
    which=$1
    shift
    skip_if_unable
    # shellcheck disable=SC1091
    source "$state/env"
    if [ "$which" = bare ]; then
        export WINEPREFIX=$DORVANE_BARE_PREFIX
    else
        export WINEPREFIX=$DORVANE_PREFIX
    fi
    output=$(mktemp)
    status=0
    timeout -k 5 120 "$WINELOADER" "$@" </dev/null >"$output" 2>&1 || status=$?
    tr -d '\r' <"$output"
    rm -f "$output"
    exit "$status"
    ;;

cleanup)
    if [ -f "$state/env" ]; then
        # shellcheck disable=SC1091
        source "$state/env"
        for prefix in "$DORVANE_PREFIX" "$DORVANE_BARE_PREFIX"; do
            WINEPREFIX=$prefix "$WINESERVER" -k 2>/dev/null || true
            WINEPREFIX=$prefix "$WINESERVER" -w 2>/dev/null || true
            rm -rf "$prefix"
        done
    fi
    if [ -f "$state/xvfb.pid" ]; then
        kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    fi
    rm -rf "$state"
    ;;

*)
    echo "usage: $0 setup|run|cleanup <state-dir> ..." >&2
    exit 2
    ;;
esac
