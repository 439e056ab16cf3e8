#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the program and its tests in each of the given presets (g++ and clang++ unless told),
# side by side, and runs their suites, their tests in parallel. Each preset's output goes to
# build/PRESET.log; what is shown of it is its build's errors and each test that fails, as they
# come, under the preset's name (scripts/lib.sh's failures_as_they_come). One line at the end
# sums them up, and the tests that skipped follow it, each with its reason.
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

# suite PRESET: configures the preset's folder, builds everything there and runs the tests, all
# into build/PRESET.log. Of the build and the tests, errors and failures are shown as they come;
# of configuring, its log's end where it failed.
suite() {
    local log=build/$1.log
    if ! configured "$1" >"$log" 2>&1 </dev/null; then
        echo "$1: configuring failed:"
        tail -n 20 "$log"
        return 1
    fi
    { cmake --build --preset "$1" && ctest --preset "$1"; } </dev/null 2>&1 | tee -a "$log" |
        failures_as_they_come "$1" "$log"
    return "${PIPESTATUS[0]}"
}

mkdir -p build
began=$SECONDS
together suite "${presets[@]}"

tallies=()
skips=()
for preset in "${presets[@]}"; do
    if read -r passed failing skipped total < <(ctest_tally "build/$preset.log"); then
        tallies+=("$preset $passed/$total")
        [ "$failing" -eq 0 ] || tallies[-1]+=" ($failing failed)"
        [ "$skipped" -eq 0 ] || tallies[-1]+=" ($skipped skipped)"
        mapfile -t -O ${#skips[@]} skips < <(skipped_tests "build/$preset.log" \
            "build/$preset/Testing/Temporary/LastTest.log" | sed "s/^/$preset /")
    else
        tallies+=("$preset ran no tests")
    fi
done
summary=$(printf '%s, ' "${tallies[@]}")
summary=${summary%, }
if [ ${#failed[@]} -ne 0 ]; then
    echo "$target: FAILED: $summary"
else
    echo "$target: $summary passed in $((SECONDS - began)) s"
fi
# Each skip once, under the presets that it happened in.
if [ ${#skips[@]} -gt 0 ]; then
    printf '%s\n' "${skips[@]}" | awk '{
            preset = $1; sub(/^[^ ]+ /, "")
            if ($0 in presets) presets[$0] = presets[$0] ", " preset
            else { order[++count] = $0; presets[$0] = preset }
        }
        END { for (i = 1; i <= count; i++) print "  " presets[order[i]] ": " order[i] }'
fi
if [ ${#failed[@]} -ne 0 ]; then
    logs=$(printf 'build/%s.log, ' "${presets[@]}")
    echo "  the whole output: ${logs%, }; one test again: ctest --preset ${presets[0]} -R NAME"
    exit 1
fi
