#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the native program as distribution packagers do, with plain cmake and no preset: once
# with _FORTIFY_SOURCE=3 in the flags, once with Debian's own flags (dpkg-buildflags, all
# hardening on, CMAKE_BUILD_TYPE=None), and once with those of its noopt build option (-O0, and
# no fortify level). Each must build without a warning, keep the packager's fortify level (none
# at -O0), carry the hardening, and print its six lines. Then with a linker that has no -z
# options (as Apple's), which must leave out those flags and build all the same; and with CTest's
# BUILD_TESTING=OFF, which must leave out the tests.
# Usage: scripts/packager-builds.sh   (`make packager-builds` runs it)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/install-deps.sh build dist
expected=tests/fixtures/expected-output
broken=()

# plain DIRECTORY CMAKE_ARGUMENT...: DIRECTORY configured afresh with plain cmake.
plain() {
    local directory=$1
    shift
    rm -rf "$directory"
    cmake -S . -B "$directory" -G Ninja "$@"
}

# program DIRECTORY CMAKE_ARGUMENT...: the same without the tests, and the program built.
program() {
    plain "$1" -DBUILD_TESTING=OFF "${@:2}" && cmake --build "$1" --target sequence-demo
}

# step NAME COMMAND...: COMMAND into build/NAME.log, whose log is shown where it failed; a step
# that failed is broken.
step() {
    local name=$1
    shift
    LOGGED_FILTER=true logged "build/$name.log" "$@" || { broken+=("$name"); return 1; }
}

# broken NAME WHAT: says what is wrong with NAME's build.
broken() {
    echo "$1: $2"
    broken+=("$1")
}

# has_tests DIRECTORY: whether the tests are configured there.
has_tests() {
    [ -e "$1/CTestTestfile.cmake" ] || grep -q 'unit-tests' "$1/build.ninja"
}

# asked CMAKE_ARGUMENT...: the fortify level that the packager's CMAKE_CXX_FLAGS ask for, as
# tests/native_hardening.sh words it: none where they do not optimize (their last -O is -O0),
# else their last -D_FORTIFY_SOURCE's, else the project's own, 2.
asked() {
    local argument flags=''
    for argument; do
        case $argument in -DCMAKE_CXX_FLAGS=*) flags=${argument#*=} ;; esac
    done
    awk -v flags="$flags" 'BEGIN {
        level = "_FORTIFY_SOURCE=2"
        optimized = 1
        count = split(flags, words, " ")
        for (i = 1; i <= count; i++) {
            if (words[i] ~ /^-O/) optimized = words[i] != "-O0"
            else if (words[i] ~ /^-D_FORTIFY_SOURCE=/) level = substr(words[i], 3)
        }
        print optimized ? level : "no _FORTIFY_SOURCE at -O0"
    }'
}

# build NAME CMAKE_ARGUMENT...: the program built in build/NAME, then checked, its fortify level
# against the one that its flags ask for.
build() {
    local name=$1 directory=build/$1 hardening fortify
    step "$name" program "$directory" "${@:2}" || return 0
    if grep -i 'warning' "build/$name.log"; then
        broken "$name" "the build gave warnings"
    fi
    hardening=$(sh tests/native_hardening.sh "$directory/sequence-demo" \
        "$directory/compile_commands.json" "$PWD") || broken+=("$name")
    fortify=$(asked "${@:2}")
    if [ -n "$hardening" ] && [ "${hardening##*, }" != "$fortify" ]; then
        broken "$name" "its sources get ${hardening##*, }, where its flags ask for $fortify"
    fi
    if ! cmp -s <("$directory/sequence-demo" </dev/null) "$expected"; then
        broken "$name" "the program does not print its six lines"
    fi
    echo "$name: $hardening"
}

build fortify3 -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=3

# Debian's flags, as debhelper hands them to CMake: the preprocessor's with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build debian-flags -DCMAKE_BUILD_TYPE=None \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
noopt() { DEB_BUILD_OPTIONS=noopt dpkg-buildflags --get "$1"; }
build debian-noopt -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=$(noopt CPPFLAGS) $(noopt CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(noopt LDFLAGS)"

# A linker without -z: the program builds, and no link command holds a -z.
directory=build/no-z-linker
if step no-z-linker program "$directory" "-DCMAKE_CXX_COMPILER=$PWD/tests/fixtures/no_z_linker.sh"; then
    if grep -q -- '-z,' "$directory/build.ninja" "$directory/CMakeFiles/rules.ninja"; then
        broken no-z-linker "the build passes -z to a linker that refused it"
    else
        echo "no-z-linker: built without the flags that its linker lacks"
    fi
fi

# BUILD_TESTING=OFF, as packagers pass it: no test is configured or built.
if step no-testing plain build/no-testing -DBUILD_TESTING=OFF; then
    if has_tests build/no-testing; then
        broken no-testing "BUILD_TESTING=OFF still configured the tests"
    else
        echo "no-testing: BUILD_TESTING=OFF leaves the tests out"
    fi
fi

if [ ${#broken[@]} -gt 0 ]; then
    echo "make packager-builds: FAILED: $(printf '%s\n' "${broken[@]}" | sort -u | paste -sd ' ')"
    exit 1
fi
echo "make packager-builds: the packager builds are clean, hardened and keep their fortify level;" \
    "a linker without -z and BUILD_TESTING=OFF are taken"
