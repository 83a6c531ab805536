#!/usr/bin/env bash
# Runs the board's suites, the firmware's on the emulated Uno, the Brick window's, the
# guardian's, the exit and sleep tests and the close during a search again and again while busy
# processes load the machine, as a laptop that is doing something else, or a slow board,
# would: every timing rule of a link must hold there too. Stops at the first run that fails, its log kept.
#   test-under-load.sh [RUNS] [BUSY]     default: 10 runs beside 4 busy processes
# Run it after a build of the linux preset.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10}
busy=${2:-4}
logs=build/linux/under-load
mkdir -p "$logs"
loaders=()
trap 'kill "${loaders[@]}" 2>/dev/null || true' EXIT
for _ in $(seq "$busy"); do
    (while :; do :; done) &
    loaders+=($!)
done

for run in $(seq "$runs"); do
    log="$logs/run-$run.log"
    start=$(date +%s)
    if ctest --preset linux -j2 --output-on-failure -L board >"$log" 2>&1 &&
        ctest --preset linux -j2 --output-on-failure \
            -R 'emulated_firmware|board_panel|brick_window|silent_board|exit_stops|sleep_stops|search_close|GuardianTest' >>"$log" 2>&1; then
        echo "run $run of $runs passed in $(($(date +%s) - start)) s, load average $(cut -d' ' -f1 /proc/loadavg)"
    else
        echo "run $run of $runs failed after $(($(date +%s) - start)) s: see $log"
        exit 1
    fi
done
