#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the program and its tests in each of the given presets' workflows (g++ and clang++ unless
# told), side by side, and runs their suites, their tests in parallel. Each preset's output goes
# to build/PRESET.log, which is shown when something fails; one line at the end sums them up.
# Usage: scripts/test.sh [PRESET...]   (`make test` runs it for gcc and clang, `make test-windows`
#   for windows)
set -uo pipefail
cd "$(dirname "$0")/.."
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
mkdir -p build

# workflow PRESET: configures, builds and tests in the preset's folder, into its log.
workflow() {
    cmake --workflow --preset "$1" </dev/null >"build/$1.log" 2>&1
}

together workflow "${presets[@]}"

summary=()
for preset in "${presets[@]}"; do
    # ctest's own tally: "100% tests passed, 0 tests failed out of 186".
    tally=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' \
        "build/$preset.log")
    if [ -n "$tally" ]; then
        read -r failures total <<<"$tally"
        summary+=("$preset $((total - failures))/$total")
    else
        summary+=("$preset did not build")
    fi
done
for preset in "${failed[@]}"; do
    echo "== $preset failed; its log, build/$preset.log, without the tests that passed:"
    grep -Ev '^ +Start +[0-9]+: |Passed +[0-9.]+ sec$|^\[[0-9]+/[0-9]+\] ' "build/$preset.log"
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "$target: FAILED: $(IFS=,; echo "${summary[*]}" | sed 's/,/, /g')"
    exit 1
fi
echo "$target: $(IFS=,; echo "${summary[*]}" | sed 's/,/, /g') passed"
