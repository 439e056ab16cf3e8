#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the program and its tests in each of the given presets (g++ and clang++ unless told),
# side by side, and runs their suites, their tests in parallel. Each preset's output goes to
# build/PRESET.log, which is shown, without the lines of the tests that passed, when something
# fails; one line at the end sums them up.
# Usage: scripts/test.sh [PRESET...]   (`make test` runs it for gcc and clang, `make test-windows`
#   for windows)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh
if [ $# -eq 0 ]; then
    presets=(gcc clang)
    target="make test"
else
    presets=("$@")
    target="make test-$(IFS=-; echo "$*")"
fi
tasks=()
for preset in "${presets[@]}"; do
    case $preset in
    windows) tasks+=(windows wine) ;;
    *) tasks+=(test) ;;
    esac
done
scripts/install-deps.sh "${tasks[@]}" || exit 1

# suite PRESET: configures the preset's folder, builds everything there and runs the tests.
suite() {
    configured "$1" && cmake --build --preset "$1" && ctest --preset "$1"
}

# without_passes: a log without the noise of what went well (the build's steps, the tests that
# started and passed), as a failed suite's log is shown.
without_passes() {
    grep -Ev '^\[[0-9]+/[0-9]+\] |^ +Start +[0-9]+: |Passed +[0-9.]+ sec$'
}

# preset PRESET: the suite into its log, shown only where it failed.
preset() {
    LOGGED_FILTER=true LOGGED_FAILED_FILTER=without_passes logged "build/$1.log" suite "$1"
}

together preset "${presets[@]}"

tallies=()
for preset in "${presets[@]}"; do
    if read -r passed _ skipped total < <(ctest_tally "build/$preset.log"); then
        tallies+=("$preset $passed/$total")
        [ "$skipped" -eq 0 ] || tallies[-1]+=" ($skipped skipped)"
    else
        tallies+=("$preset ran no tests")
    fi
done
summary=$(printf '%s, ' "${tallies[@]}")
summary=${summary%, }
if [ ${#failed[@]} -ne 0 ]; then
    echo "$target: FAILED: $summary"
    exit 1
fi
echo "$target: $summary passed"
