#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The project's quality gates, each of which fails on any finding: formatting, the licence line
# of every file, clang-tidy over every source (the Windows ones too), cppcheck over src/, the test
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, and valgrind memcheck over the
# program and the tests. The gates run side by side on four cores or more, each into its log in
# build/check/; each ends with one verdict line, and a failed gate's log is shown.
# Usage: scripts/check.sh   (from the top of the tree; `make check` runs it)
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
logs=build/check
rm -rf "$logs"
mkdir -p "$logs"
export CTEST_PARALLEL_LEVEL=$jobs

sources() {
    git ls-files -- '*.cpp' '*.h'
}

format() {
    sources | xargs clang-format --dry-run -Werror
}

# Every source and script starts with its licence line (after a #! line, or in XML after the
# declaration); data and prose files are left out.
licence() {
    local file missing=0
    while read -r file; do
        head -n 2 "$file" | grep -q 'SPDX-License-Identifier: MIT' ||
            { echo "$file: no SPDX-License-Identifier: MIT line at its top"; missing=1; }
    done < <(git ls-files | grep -Ev '\.(md|txt|json|ico|png)$|^\.gitignore$|^LICENSE$|^packaging/debian/')
    grep -Eq '^Copyright \(c\) [0-9]{4}(-[0-9]{4})? .+' LICENSE ||
        { echo "LICENSE: no copyright line"; missing=1; }
    return $missing
}

# clang-tidy's own tallies ("N warnings generated.", the suppressed ones) are no findings.
quiet_tidy() {
    sed 's/\x1b\[[0-9;]*m//g' | grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^clang-tidy-[0-9]+ '
}

# shown COMMAND...: runs a checker that reports its findings as text, and fails on any.
shown() {
    local findings
    findings=$("$@" 2>&1 | quiet_tidy)
    [ -z "$findings" ] || { printf '%s\n' "$findings"; return 1; }
}

# Native sources, with the flags of the clang build.
tidy_native() {
    cmake --preset clang >/dev/null && cmake --build --preset clang >/dev/null || return 1
    shown run-clang-tidy -p build/clang -j "$jobs" -quiet "$PWD/(src|tests|bench)/"
}

# The sources that only the Windows build compiles, with mingw's own C++ headers, which clang does
# not find by itself.
tidy_windows() {
    cmake --preset windows >/dev/null || return 1
    local includes=() directory
    while read -r directory; do
        includes+=("--extra-arg=-isystem$directory")
    done < <(i686-w64-mingw32-g++-win32 -std=c++20 -E -x c++ - -v </dev/null 2>&1 |
        sed -n '/#include <...> search starts here:/,/End of search list./s/^ //p')
    git ls-files -- 'src/platform/windows/*.cpp' 'tests/platform/windows/*.cpp' \
        'tests/windows_*.cpp' >"$logs/windows-sources"
    shown xargs -P "$jobs" -n 1 -a "$logs/windows-sources" clang-tidy -p build/windows --quiet \
        --extra-arg=--target=i686-w64-mingw32 "${includes[@]}"
}

cppcheck_src() {
    cppcheck --enable=warning,style,portability --error-exitcode=1 --inline-suppr --std=c++20 \
        --language=c++ -I src --quiet -j "$jobs" src/
}

sanitize() {
    cmake --workflow --preset sanitize </dev/null
}

# Leaks of any kind but memory still reachable at exit count as errors. The program-tests run in
# shards side by side, each under valgrind of its own.
memcheck() {
    local valgrind=(valgrind -q --error-exitcode=1 --leak-check=full
        --show-leak-kinds=definite,indirect,possible
        --errors-for-leak-kinds=definite,indirect,possible)
    cmake --preset gcc >/dev/null && cmake --build --preset gcc >/dev/null || return 1
    "${valgrind[@]}" build/gcc/sequence-demo </dev/null >/dev/null &&
        "${valgrind[@]}" build/gcc/tests/unit-tests --gtest_brief=1 </dev/null || return 1
    local shards=$(((jobs + 1) / 2)) shard pids=() failed=0
    for ((shard = 0; shard < shards; shard++)); do
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
            "${valgrind[@]}" build/gcc/tests/program-tests --gtest_brief=1 </dev/null &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=1
    done
    return $failed
}

# run_gate NAME FUNCTION: runs one gate, its output into its log, and gives its verdict.
run_gate() {
    local name=$1 function=$2 start=$SECONDS
    if "$function" >"$logs/$name.log" 2>&1; then
        echo "check: $name passed ($((SECONDS - start)) s)"
    else
        echo "check: $name FAILED ($((SECONDS - start)) s); its log, $logs/$name.log:"
        sed 's/^/    /' "$logs/$name.log"
        return 1
    fi
}

# gate NAME FUNCTION: runs one gate, in the background on four cores or more (on fewer, side by
# side they would only slow each other down, and the timing of the terminal tests with them).
pids=()
names=()
gate() {
    if [ "$jobs" -ge 4 ]; then
        run_gate "$@" &
    else
        run_gate "$@"
        (exit $?) &
    fi
    pids+=($!)
    names+=("$1")
}

gate format format
gate licence licence
gate clang-tidy tidy_native
gate clang-tidy-windows tidy_windows
gate cppcheck cppcheck_src
gate sanitizers sanitize
gate valgrind memcheck

failed=()
for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed+=("${names[$i]}")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "make check: failed: ${failed[*]}"
    exit 1
fi
echo "make check: all ${#names[@]} gates passed"
