#!/usr/bin/env bash
# Builds the fuzzers (tests/fuzz/, the fuzz preset: clang-16, libFuzzer, ASan, UBSan) and runs
# each for a bounded time, as many at once as there are cores. A finding fails: its input is
# printed in hex beside the fuzzer's report, so that the log alone reproduces it.
#   fuzz.sh [--seconds N] [NAME...] [-- LIBFUZZER-OPTION...]
#                          every fuzzer, or those named, N seconds each (60 by default)
#   fuzz.sh --replay NAME FILE|HEX
#                          one input through one fuzzer, step by step where it tells them
# Where clang-16 or its fuzzer runtime is missing, says so and runs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
replay=
names=()
extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --replay) replay=$2; shift 2 ;;
        --) shift; extra=("$@"); break ;;
        -h|--help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
        -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
        *) names+=("$1"); shift ;;
    esac
done

runtime=
if command -v clang++-16 >/dev/null; then
    runtime="$(clang++-16 -print-resource-dir)/lib/linux/libclang_rt.fuzzer-$(uname -m).a"
fi
if [ -z "$runtime" ] || [ ! -e "$runtime" ]; then
    echo "SKIPPED: the fuzzers need clang-16 and libclang-rt-16-dev (scripts/install-deps.sh all installs them)"
    exit 0
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
build=build/fuzz

if [ -n "$replay" ]; then
    input=${names[0]:?fuzz.sh --replay NAME FILE|HEX}
    if [ ! -f "$input" ]; then
        hex=$(tr -dc '0-9A-Fa-f' <<<"$input")
        input=$build/replay.bin
        printf '%b' "$(sed 's/../\\x&/g' <<<"$hex")" >"$input"
    fi
    DORVANE_FUZZ_TRACE=1 exec "$build/${replay}_fuzzer" "$input"
fi

[ ${#names[@]} -gt 0 ] || mapfile -t names <"$build/fuzzers.txt"
jobs=$(nproc)
# ASan's quarantine of freed memory, 256 MB by default, is most of a fuzzer's memory: two side
# by side stay well within a small CI machine's.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32}

# One fuzzer: its log kept apart, and told whole only when it found something.
run() {
    local name=$1 log=$build/logs/$1.log findings=$build/findings/$1
    rm -rf "$findings" && mkdir -p "$findings" "$build/corpus/$name"
    local started=$SECONDS status=0
    # New inputs go to the build's corpus; the committed seeds are read only.
    local corpora=("$build/corpus/$name")
    [ -d "tests/fuzz/corpus/$name" ] && corpora+=("tests/fuzz/corpus/$name")
    "$build/${name}_fuzzer" -max_total_time="$seconds" -print_final_stats=1 -print_funcs=0 -timeout=10 \
        -rss_limit_mb=1536 -dict=tests/fuzz/firmata.dict -artifact_prefix="$findings/" ${extra[@]+"${extra[@]}"} \
        "${corpora[@]}" >"$log" 2>&1 || status=$?
    {
        if [ "$status" -eq 0 ]; then
            echo "== fuzzer $name: nothing found in $((SECONDS - started)) s"
            grep -E '^(Done|stat::)' "$log" || true
        else
            echo "== fuzzer $name: FOUND something after $((SECONDS - started)) s (exit $status); its report:"
            grep -v -E '^#[0-9]+|Uses: [0-9]+$' "$log" | tail -n 80
            for crash in "$findings"/*; do
                [ -f "$crash" ] || continue
                echo "== reproducer $crash ($(stat -c %s "$crash") bytes), in hex:"
                od -An -v -tx1 "$crash" | tr -d ' \n' | fold -w 128
                echo
                echo "== replay it: scripts/fuzz.sh --replay $name $crash   (or the hex above in place of the file)"
            done
        fi
    } >"$log.summary"
    echo "$status" >"$log.status"
}

mkdir -p "$build/logs"
started=$SECONDS
for name in "${names[@]}"; do
    [ -x "$build/${name}_fuzzer" ] || { echo "fuzz.sh: no fuzzer $name (see $build/fuzzers.txt)" >&2; exit 2; }
done
for name in "${names[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    rm -f "$build/logs/$name.log.status"
    run "$name" &
done
wait
failed=0
for name in "${names[@]}"; do
    cat "$build/logs/$name.log.summary"
    [ "$(cat "$build/logs/$name.log.status" 2>/dev/null || echo 1)" -eq 0 ] || failed=1
done
echo "== fuzzers: ${#names[@]} in $((SECONDS - started)) s, $seconds s each, $jobs at once"
exit "$failed"
