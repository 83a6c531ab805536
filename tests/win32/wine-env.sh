#!/usr/bin/env bash
# The Windows tests' environment: an Xvfb display and throwaway Wine prefixes,
# shared by one ctest run.
#   wine-env.sh setup <state-dir> <stand-in dll>   Xvfb, a prefix with the stand-in
#                                                  registered, and a bare copy without it
#   wine-env.sh run <state-dir> registered|bare <command...>
#   wine-env.sh cleanup <state-dir>
set -euo pipefail

command=$1
state=$2
shift 2

brick_clsid='{F1018E83-A196-11CF-B6FA-80D8E6F30000}'
export WINEDEBUG=-all

# Wine's helper processes outlive the command that started them; keep their
# output away from ctest's pipe, or ctest waits for them.
quiet() { "$@" </dev/null >>"$state/wine.log" 2>&1; }

windows_path() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }

case "$command" in
setup)
    standin=$1
    rm -rf "$state"
    mkdir -p "$state"

    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$state/display" </dev/null >/dev/null 2>&1 &
    echo $! >"$state/xvfb.pid"
    for _ in $(seq 100); do
        [ -s "$state/display" ] && break
        sleep 0.1
    done
    [ -s "$state/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$(cat "$state/display")"

    prefix=$(mktemp -d /tmp/dorvane-wine.XXXXXX)
    bare=$(mktemp -d /tmp/dorvane-wine-bare.XXXXXX)
    cat >"$state/env" <<ENV
export DISPLAY='$DISPLAY'
DORVANE_PREFIX='$prefix'
DORVANE_BARE_PREFIX='$bare'
ENV

    export WINEPREFIX=$prefix WINEARCH=win32
    # No Mono or Gecko installers: nothing here needs them.
    WINEDLLOVERRIDES='mscoree,mshtml=' quiet wineboot -i
    # A virtual desktop: Wine draws the frames and handles activation itself, as
    # Windows would, instead of leaving them to a window manager Xvfb lacks.
    cat >"$state/desktop.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"
REG
    quiet wine regedit /S "$(windows_path "$state/desktop.reg")"
    quiet wineserver -w
    rm -rf "$bare"
    cp -a "$prefix" "$bare"

    cat >"$state/standin.reg" <<REG
REGEDIT4

[HKEY_CLASSES_ROOT\\CLSID\\$brick_clsid\\InprocServer32]
@="$(windows_path "$standin" | sed 's|\\|\\\\|g')"
"ThreadingModel"="Apartment"
REG
    quiet wine regedit /S "$(windows_path "$state/standin.reg")"
    # Keep one server for the whole run instead of one per test.
    quiet wineserver -w
    quiet wineserver -p
    echo "Wine prefix $prefix (bare copy $bare) on display $DISPLAY"
    ;;

run)
    which=$1
    shift
    # shellcheck disable=SC1091
    source "$state/env"
    if [ "$which" = bare ]; then
        export WINEPREFIX=$DORVANE_BARE_PREFIX
    else
        export WINEPREFIX=$DORVANE_PREFIX
    fi
    output=$(mktemp)
    status=0
    timeout -k 5 120 wine "$@" </dev/null >"$output" 2>&1 || status=$?
    tr -d '\r' <"$output"
    rm -f "$output"
    exit "$status"
    ;;

cleanup)
    if [ -f "$state/env" ]; then
        # shellcheck disable=SC1091
        source "$state/env"
        for prefix in "$DORVANE_PREFIX" "$DORVANE_BARE_PREFIX"; do
            WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
            WINEPREFIX=$prefix wineserver -w 2>/dev/null || true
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
