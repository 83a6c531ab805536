#!/usr/bin/env bash
# Runs a mingw-w64 link so that --gc-sections can drop library code nothing calls.
# ld's default PE script keeps every .eh_frame section, and each frame keeps its
# function: every member of a libstdc++ template instantiated in one object stays
# in the exe, called or not. Here the per-function frames (.eh_frame$NAME) go
# with their functions: the link is run again, keeping the frame of each function
# .text$NAME that stayed, until every function that stays has its frame. The
# frames of whole objects (a plain .eh_frame) stay as ld keeps them.
#   mingw-lean-link.sh <compiler> <link arguments...>
set -euo pipefail

compiler=$1
out=
previous=
for arg in "$@"; do
    [ "$previous" = -o ] && out=$arg
    previous=$arg
done
[ -n "$out" ] || { echo "mingw-lean-link.sh: no -o in the link" >&2; exit 1; }

work=$out.lean
mkdir -p "$work"
ld=$("$compiler" -print-prog-name=ld)
"$ld" --verbose | sed -n '/^=======/,/^=======/p' | sed '1d;$d' >"$work/default.x"
grep -qF 'KEEP(*(.eh_frame*))' "$work/default.x" || {
    echo "mingw-lean-link.sh: this ld's script keeps no .eh_frame* as expected" >&2
    exit 1
}

: >"$work/kept"
for pass in 1 2 3 4 5 6; do
    keep=$(sed 's/^/.eh_frame$/' "$work/kept" | tr '\n' ' ')
    [ -n "$keep" ] && keep="KEEP(*($keep))"
    sed "s|KEEP(\*(.eh_frame\*))|KEEP(*(.eh_frame)) $keep *(.eh_frame\$*)|" "$work/default.x" >"$work/lean.x"
    "$@" -Wl,-T,"$work/lean.x" -Wl,-Map,"$work/map"
    # The frames dropped whose function stayed; the discarded list comes first.
    awk '/^Memory Configuration/ { memory = 1 }
         !memory && $1 ~ /^\.eh_frame\$/ { dropped[substr($1, 11)] = 1 }
         memory && $1 ~ /^\.text\$/ { if (substr($1, 7) in dropped) print substr($1, 7) }' \
        "$work/map" | sort -u | comm -23 - "$work/kept" >"$work/missing"
    [ -s "$work/missing" ] || exit 0
    sort -u "$work/kept" "$work/missing" -o "$work/kept"
done
echo "mingw-lean-link.sh: frames still missing after $pass links:" >&2
cat "$work/missing" >&2
exit 1
