#!/usr/bin/env bash
# Checks that each translation catalogue holds every text of the sources as they
# are now, each translated, and no text the sources no longer have: a text
# changed or added without its translation would show in English.
#   catalogues.sh LUPDATE SOURCE-ROOT CATALOGUE...
set -euo pipefail

lupdate=$1
root=$2
shift 2
. "$(dirname "$0")/../lib/testing.sh"
make_work catalogues
mapfile -t sources < <(find "$root/linux" -name '*.cpp' -o -name '*.h' | sort)
for catalogue in "$@"; do
    copy=$work/$(basename "$catalogue")
    cp "$catalogue" "$copy"
    "$lupdate" -silent -I "$root" -locations none -no-obsolete "${sources[@]}" -ts "$copy"
    if ! cmp -s "$catalogue" "$copy"; then
        fail "$(basename "$catalogue") is not as the sources are now (run the update_translations target):" \
            "$(diff "$catalogue" "$copy")"
    fi
    if grep -q 'type="unfinished"' "$copy"; then
        fail "$(basename "$catalogue") has texts without a translation:" \
            "$(grep -B2 'type="unfinished"' "$copy" | grep '<source>')"
    fi
done
finish "catalogues: complete"
