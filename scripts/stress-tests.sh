#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a native preset's suite, then runs it again and again, its tests in parallel (as many
# jobs as scripts/lib.sh says), while every core is kept busy with other work: a suite that
# depends on timing it cannot count on fails here first. Says how many runs passed and which
# tests failed (the log of a run that failed stays in build/PRESET/stress-RUN.log).
# Usage: scripts/stress-tests.sh [RUNS] [PRESET]   (`make stress` runs 20 of gcc's)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh
runs=${1:-20}
preset=${2:-gcc}
build=build/$preset
scripts/install-deps.sh test || exit 1
configured "$preset" && cmake --build --preset "$preset" || exit 1

# One busy loop per core, for as long as the runs take.
load=()
trap 'kill "${load[@]}" 2>/dev/null' EXIT
for ((core = 0; core < cores; core++)); do
    sh -c 'while :; do :; done' &
    load+=($!)
done

# failures: the tests that failed in a run's log, which ctest lists as "  12 - Name (Failed)".
failures() {
    echo "failed: $(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' | tr '\n' ' ')"
}

passed=0
for ((run = 1; run <= runs; run++)); do
    if LOGGED_FILTER=true LOGGED_FAILED_FILTER=failures logged "$build/stress-$run.log" \
        ctest --test-dir "$build" -j "$jobs" --timeout 120; then
        passed=$((passed + 1))
        rm -f "$build/stress-$run.log"
    fi
done
echo "make stress: $passed of $runs runs passed at -j$jobs with $cores busy loops beside them"
[ "$passed" -eq "$runs" ]
