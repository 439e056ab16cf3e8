#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The project's quality gates, each of which fails on any finding: formatting, the licence line
# of every file, clang-tidy over every source (the Windows ones too), cppcheck over src/, the test
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, and valgrind memcheck over the
# program and the tests. The gates run side by side on four cores or more, each into its log in
# build/check/; each ends with one line that gives its time and status, and a failed gate's log
# is shown under it.
# A new gate is a function gate_NAME here and its NAME in the list at the end.
# Usage: scripts/check.sh   (`make check` runs it)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh
scripts/install-deps.sh test windows check || exit 1
logs=build/check
rm -rf "$logs"
mkdir -p "$logs"

gate_format() {
    scripts/format.sh --check
}

# Every source and script starts with its licence line (after a #! line, or in XML after the
# declaration); data and prose files are left out, the fuzzing corpus's byte strings and the
# expected output's bytes too.
gate_licence() {
    local file missing=0
    while read -r file; do
        head -n 2 "$file" | grep -q 'SPDX-License-Identifier: MIT' ||
            { echo "$file: no SPDX-License-Identifier: MIT line at its top"; missing=1; }
    done < <(git ls-files | grep -Ev '\.(md|txt|json|ico|png)$|^\.git(ignore|attributes)$|^LICENSE$|^packaging/debian/|^tests/fuzz/corpus/|^tests/fixtures/expected-output$')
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

# Native sources, with the flags of the clang build, which needs configuring only: every file
# that the sources include is in the tree or made when CMake configures. clang-tidy passes over
# a source that it passed before, unchanged, at once (scripts/clang_tidy_cached.py).
gate_clang_tidy() {
    configured clang >/dev/null || return 1
    git ls-files -- 'src/*.cpp' 'tests/*.cpp' 'bench/*.cpp' >"$logs/native-sources"
    shown xargs -a "$logs/native-sources" python3 scripts/clang_tidy_cached.py "$jobs" build/clang --
}

# The sources that only the Windows build compiles, with mingw's own C++ headers, which clang does
# not find by itself; the compiler is the one that the toolchain file names, as CMake found it.
# The windows preset is configured in a folder of the gate's own, which no build beside it (make
# test-windows) changes while clang-tidy reads it.
gate_clang_tidy_windows() {
    local folder=$logs/windows compiler includes=() directory
    cmake --preset windows -B "$folder" >/dev/null || return 1
    compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
        "$folder"/CMakeFiles/[0-9]*/CMakeCXXCompiler.cmake | head -n 1)
    [ -x "$compiler" ] || { echo "no C++ compiler in $folder"; return 1; }
    while read -r directory; do
        includes+=("--extra-arg=-isystem$directory")
    done < <("$compiler" -std=c++20 -E -x c++ - -v </dev/null 2>&1 |
        sed -n '/#include <...> search starts here:/,/End of search list./s/^ //p')
    git ls-files -- 'src/platform/windows/*.cpp' 'tests/windows/*.cpp' >"$logs/windows-sources"
    shown xargs -a "$logs/windows-sources" python3 scripts/clang_tidy_cached.py "$jobs" "$folder" \
        "--extra-arg=--target=$("$compiler" -dumpmachine)" "${includes[@]}" --
}

gate_cppcheck() {
    cppcheck --enable=warning,style,portability --error-exitcode=1 --inline-suppr --std=c++20 \
        --language=c++ -I src --quiet -j "$jobs" src/
}

gate_sanitizers() {
    configured sanitize && cmake --build --preset sanitize && ctest --preset sanitize
}

# Leaks of any kind but memory still reachable at exit count as errors.
valgrind=(valgrind -q --error-exitcode=1 --leak-check=full
    --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible)
shards=$(((jobs + 1) / 2))

# shard INDEX: one shard of the program-tests under valgrind of its own.
shard() {
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$1 \
        "${valgrind[@]}" build/gcc/tests/program-tests --gtest_brief=1 </dev/null
}

# The program and the unit tests, then the program-tests in shards.
gate_valgrind() {
    configured gcc >/dev/null && cmake --build --preset gcc >/dev/null || return 1
    "${valgrind[@]}" build/gcc/sequence-demo </dev/null >/dev/null &&
        "${valgrind[@]}" build/gcc/tests/unit-tests --gtest_brief=1 </dev/null || return 1
    together shard $(seq 0 $((shards - 1)))
}

# gate NAME: runs the gate into its log; the log is shown where the gate failed.
gate() {
    LOGGED_FILTER=true logged "$logs/$1.log" "gate_${1//-/_}"
}

gates=(format licence clang-tidy clang-tidy-windows cppcheck sanitizers valgrind)
if ! together gate "${gates[@]}"; then
    echo "make check: FAILED: ${failed[*]}"
    exit 1
fi
echo "make check: all ${#gates[@]} gates passed"
