#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the native test suite again and again, its tests in parallel (-j as many as the cores),
# while every core is kept busy with other work: a suite that depends on timing it cannot count
# on fails here first. Says how many runs passed and which tests failed.
# Usage: scripts/stress-tests.sh [RUNS] [BUILD_DIR]   (`make stress` runs 20 in build/gcc)
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
build=${2:-build/gcc}
cores=$(nproc)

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
    if ctest --test-dir "$build" -j "$cores" --timeout 120 </dev/null >"$log" 2>&1; then
        passed=$((passed + 1))
        rm -f "$log"
    else
        # ctest lists each failed test as "  12 - Name (Failed)".
        echo "run $run failed: $(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$log" |
            tr '\n' ' ')(log: $log)"
    fi
done
echo "make stress: $passed of $runs runs passed at -j$cores with $cores busy loops beside them"
[ "$passed" -eq "$runs" ]
