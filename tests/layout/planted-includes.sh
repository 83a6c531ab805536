#!/usr/bin/env bash
# The include check on a small tree with bad includes planted: it must name each one, with
# its file and line, and pass the good ones (a room's own, one below, one below that).
#   planted-includes.sh CHECKER
set -euo pipefail

checker=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
plant() {
    mkdir -p "$(dirname "$tree/$1")"
    printf '%s\n' "${@:2}" >"$tree/$1"
}
plant core/Base.h '#pragma once' '#include <vector>'
plant board/Brick.h '#pragma once' '#include "core/Base.h"'
plant board/posix/Port.h '#pragma once' '#include "board/Brick.h"'
plant cli/Line.cpp '#include "cli/Line.h"' '#include "core/Base.h"' '#include "board/posix/Port.h"'
plant cli/Line.h '#pragma once'
plant sim/World.cpp '#include "Own.h"' '#include <QString>' '#include "core/Base.h"' '#  include "cli/Line.h"'
plant sim/Own.h '#pragma once'
plant board/Brick.cpp '#include "board/Brick.h"' '#include <sys/socket.h>'
plant firmware/Sketch/Sketch.cpp '#include "../../core/Base.h"'
plant linux/Main.cpp '#include "tests/support/Fake.h"' '#include <linux/input.h>'
plant tests/support/Fake.h '#pragma once'
plant newroom/Thing.cpp '// nothing'

expected='FAIL: board/Brick.cpp:2: #include <sys/socket.h>: board/ is portable and includes no platform header
FAIL: cli/Line.cpp:3: #include "board/posix/Port.h": cli/ may include board/, core/, firmata/, text/, not board/posix/
FAIL: firmware/Sketch/Sketch.cpp:1: #include "../../core/Base.h": firmware/ may include nothing of ours, not core/
FAIL: linux/Main.cpp:1: #include "tests/support/Fake.h": a program'"'"'s room includes nothing of tests/
FAIL: newroom/Thing.cpp: in no room of the layout (tests/layout/check-includes.py'"'"'s ROOMS)
FAIL: sim/World.cpp:2: #include <QString>: sim/ is portable and includes no platform header
FAIL: sim/World.cpp:4: #include "cli/Line.h": sim/ may include core/, not cli/
7 include(s) against the layout'"'"'s rules (docs/CONTRIBUTING.md, Layout)'

status=0
output=$(python3 "$checker" "$tree") || status=$?
if [ "$status" -ne 1 ] || [ "$output" != "$expected" ]; then
    echo "FAIL: the check exited with $status and said"$'\n'"$output"$'\n'"instead of"$'\n'"$expected"
    exit 1
fi
echo "ok: the planted includes are named, the good ones pass"
