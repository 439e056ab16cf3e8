#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the program and its tests with g++ and with clang++, side by side, and runs both
# suites, their tests in parallel. Each compiler's output goes to build/COMPILER.log, which is
# shown when something fails; one line at the end sums both up.
# Usage: scripts/test.sh   (`make test` runs it)
set -uo pipefail
cd "$(dirname "$0")/.."
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
compilers=(gcc clang)
mkdir -p build

pids=()
for compiler in "${compilers[@]}"; do
    cmake --workflow --preset "$compiler" </dev/null >"build/$compiler.log" 2>&1 &
    pids+=($!)
done

summary=()
failed=0
for i in "${!compilers[@]}"; do
    compiler=${compilers[$i]}
    wait "${pids[$i]}"
    status=$?
    # ctest's own tally: "100% tests passed, 0 tests failed out of 186".
    tally=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' \
        "build/$compiler.log")
    if [ -n "$tally" ]; then
        read -r failures total <<<"$tally"
        summary+=("$compiler $((total - failures))/$total")
    else
        summary+=("$compiler did not build")
    fi
    if [ "$status" -ne 0 ]; then
        failed=1
        echo "== $compiler failed; its log, build/$compiler.log, without the tests that passed:"
        grep -Ev '^ +Start +[0-9]+: |Passed +[0-9.]+ sec$|^\[[0-9]+/[0-9]+\] ' "build/$compiler.log"
    fi
done

if [ "$failed" -ne 0 ]; then
    echo "make test: FAILED: $(IFS=,; echo "${summary[*]}" | sed 's/,/, /g')"
    exit 1
fi
echo "make test: $(IFS=,; echo "${summary[*]}" | sed 's/,/, /g') passed"
