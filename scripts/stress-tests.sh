#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a native preset's suite, then runs it again and again, its tests in parallel (as many
# jobs as scripts/lib.sh says), while every core is kept busy with other work: a suite that
# depends on timing it cannot count on fails here first. Says how many runs passed and which
# tests failed.
# Usage: scripts/stress-tests.sh [RUNS] [PRESET]   (`make stress` runs 20 of gcc's)
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
runs=${1:-20}
preset=${2:-gcc}
build=build/$preset
scripts/install-deps.sh test || exit 1
cmake --preset "$preset" && cmake --build --preset "$preset" || exit 1

# One busy loop per core, for as long as the runs take.
load=()
trap 'kill "${load[@]}" 2>/dev/null' EXIT
for ((core = 0; core < cores; core++)); do
    sh -c 'while :; do :; done' &
    load+=($!)
done

passed=0
for ((run = 1; run <= runs; run++)); do
    log=$build/stress-$run.log
    if ctest --test-dir "$build" -j "$jobs" --timeout 120 </dev/null >"$log" 2>&1; then
        passed=$((passed + 1))
        rm -f "$log"
    else
        # ctest lists each failed test as "  12 - Name (Failed)".
        echo "run $run failed: $(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$log" |
            tr '\n' ' ')(log: $log)"
    fi
done
echo "make stress: $passed of $runs runs passed at -j$jobs with $cores busy loops beside them"
[ "$passed" -eq "$runs" ]
