#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The project's quality gates, each of which fails on any finding: formatting, clang-tidy over
# every source (the Windows ones too), cppcheck over src/, the test suite under AddressSanitizer
# and UndefinedBehaviorSanitizer, and valgrind memcheck over the program and the tests.
# Usage: scripts/check.sh   (from the top of the tree; `make check` runs it)
set -uo pipefail

failed=()

# step NAME COMMAND...: runs one gate, and notes it if it fails.
step() {
    local name=$1
    shift
    echo "== $name"
    if "$@"; then
        echo "== $name: passed"
    else
        echo "== $name: FAILED"
        failed+=("$name")
    fi
}

sources() {
    git ls-files -- '*.cpp' '*.h'
}

format() {
    sources | xargs clang-format --dry-run -Werror
}

# Native sources, with the flags of the clang build.
tidy_native() {
    cmake --preset clang >/dev/null && cmake --build --preset clang >/dev/null &&
        run-clang-tidy -p build/clang -quiet "$PWD/(src|tests|bench)/"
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
        'tests/windows_*.cpp' |
        xargs clang-tidy -p build/windows --quiet --extra-arg=--target=i686-w64-mingw32 \
            "${includes[@]}"
}

cppcheck_src() {
    cppcheck --enable=warning,style,portability --error-exitcode=1 --inline-suppr --std=c++20 \
        --language=c++ -I src --quiet src/
}

sanitize() {
    cmake --workflow --preset sanitize </dev/null
}

# Leaks of any kind but memory still reachable at exit count as errors.
memcheck() {
    local valgrind=(valgrind -q --error-exitcode=1 --leak-check=full
        --show-leak-kinds=definite,indirect,possible
        --errors-for-leak-kinds=definite,indirect,possible)
    cmake --preset gcc >/dev/null && cmake --build --preset gcc >/dev/null &&
        "${valgrind[@]}" build/gcc/sequence-demo </dev/null >/dev/null &&
        "${valgrind[@]}" build/gcc/tests/unit-tests --gtest_brief=1 </dev/null &&
        "${valgrind[@]}" build/gcc/tests/program-tests --gtest_brief=1 </dev/null
}

step format format
step clang-tidy tidy_native
step clang-tidy-windows tidy_windows
step cppcheck cppcheck_src
step sanitizers sanitize
step valgrind memcheck

if [ ${#failed[@]} -gt 0 ]; then
    echo "make check: failed: ${failed[*]}"
    exit 1
fi
echo "make check: all gates passed"
