#!/usr/bin/env bash
# Checks the zip for Windows users: one folder named for the version holding the
# built exe, the .cmd that starts it on a board, the readme, the licence, the
# example wiring files and our firmware's sketch as the repository has it, and
# nothing else; text with CRLF line ends, since older
# Notepads show a bare LF file as one long line, and cmd reads a bare LF script wrongly.
#   check-zip.sh <cmake> <zip> <exe> <version> <LICENSE> <examples folder> <sketch folder>
set -euo pipefail

cmake=$1 zip=$2 exe=$3 version=$4 licence=$5 examples=$6 sketch=$7
folder=$(basename "$zip" .zip)
. "$(dirname "$0")/../lib/testing.sh"
make_work check-zip
unpacked=$work
(cd "$unpacked" && "$cmake" -E tar xf "$zip")

listing=$(cd "$unpacked" && find . -type f -printf '%P\n' | sort)
expected=$( (printf '%s\n' "$folder/DorvaneJoystick-board.cmd" "$folder/DorvaneJoystick.exe" "$folder/LICENSE.txt" \
    "$folder/README.txt"; for example in "$examples"/*.conf; do echo "$folder/examples/$(basename "$example")"; done
    cd "$sketch" && find . -type f -printf "$folder/DorvaneFirmata/%P\n") | sort)
[ "$listing" = "$expected" ] || fail "the zip holds"$'\n'"$listing"$'\n'"instead of"$'\n'"$expected"

cmp -s "$exe" "$unpacked/$folder/DorvaneJoystick.exe" || fail "DorvaneJoystick.exe is not the one just built"

for text in README.txt LICENSE.txt DorvaneJoystick-board.cmd; do
    file=$unpacked/$folder/$text
    [ -f "$file" ] || continue
    if grep -qv $'\r$' "$file"; then
        fail "$text has lines without CRLF"
    fi
done
for example in "$examples"/*.conf; do
    shipped=$unpacked/$folder/examples/$(basename "$example")
    [ -f "$shipped" ] || continue
    if grep -qv $'\r$' "$shipped"; then
        fail "examples/$(basename "$example") has lines without CRLF"
    fi
    cmp -s <(tr -d '\r' <"$shipped") "$example" || fail "examples/$(basename "$example") is not the project's"
done
grep -qF "Version $version"$'\r' "$unpacked/$folder/README.txt" || fail "README.txt does not name version $version"
cmp -s <(tr -d '\r' <"$unpacked/$folder/LICENSE.txt") "$licence" || fail "LICENSE.txt is not the project's LICENSE"
grep -q '^start "" "%~dp0DorvaneJoystick.exe" --brick board %\*'$'\r$' "$unpacked/$folder/DorvaneJoystick-board.cmd" ||
    fail "DorvaneJoystick-board.cmd does not start the exe beside it with --brick board"
for file in "$sketch"/*; do
    cmp -s "$file" "$unpacked/$folder/DorvaneFirmata/$(basename "$file")" ||
        fail "DorvaneFirmata/$(basename "$file") is not the sketch's"
done

finish "ok: $(basename "$zip") holds $(wc -l <<<"$listing") files"
