#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the native program as distribution packagers do, with plain cmake and no preset: once
# with _FORTIFY_SOURCE=3 in the flags, once with Debian's own flags (dpkg-buildflags, all
# hardening on, CMAKE_BUILD_TYPE=None). Each must build without a warning, keep the packager's
# fortify level, carry the hardening, and print its six lines. Then with a linker that has no -z
# options (as Apple's), which must leave out those flags and build all the same; and with CTest's
# BUILD_TESTING=OFF, which must leave out the tests.
# Usage: scripts/packager-builds.sh   (`make packager-builds` runs it)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/install-deps.sh build dist
expected=$(expected_output)
failed=()

# build NAME CMAKE_ARGUMENT...: configures and builds the program in build/NAME, then checks it.
build() {
    local name=$1 directory=build/$1 log=build/$1.log
    shift
    rm -rf "$directory"
    mkdir -p build
    if ! { cmake -S . -B "$directory" -G Ninja -DSEQUENCE_DEMO_TESTS=OFF "$@" &&
        cmake --build "$directory" --target sequence-demo; } >"$log" 2>&1; then
        cat "$log"
        echo "$name: the build failed"
        failed+=("$name")
        return
    fi
    if grep -i 'warning' "$log"; then
        echo "$name: the build gave warnings"
        failed+=("$name")
    fi
    local hardening
    if ! hardening=$(sh tests/native_hardening.sh "$directory/sequence-demo" \
        "$directory/compile_commands.json" "$PWD"); then
        failed+=("$name")
    fi
    if ! cmp -s <("$directory/sequence-demo" </dev/null) <("$expected"); then
        echo "$name: the program does not print its six lines"
        failed+=("$name")
    fi
    echo "$name: $hardening"
}

build fortify3 -DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=3

# Debian's flags, as debhelper hands them to CMake: the preprocessor's with the compiler's.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
build debian-flags -DCMAKE_BUILD_TYPE=None \
    "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"

# A linker without -z: the program builds, and no link command holds a -z.
directory=build/no-z-linker
rm -rf "$directory"
if ! { cmake -S . -B "$directory" -G Ninja -DSEQUENCE_DEMO_TESTS=OFF \
    "-DCMAKE_CXX_COMPILER=$PWD/tests/fixtures/no_z_linker.sh" &&
    cmake --build "$directory" --target sequence-demo; } >build/no-z-linker.log 2>&1; then
    cat build/no-z-linker.log
    echo "no-z-linker: the build failed with a linker that has no -z"
    failed+=(no-z-linker)
elif grep -q -- '-z,' "$directory/build.ninja" "$directory/CMakeFiles/rules.ninja"; then
    echo "no-z-linker: the build passes -z to a linker that refused it"
    failed+=(no-z-linker)
else
    echo "no-z-linker: built without the flags that its linker lacks"
fi

# BUILD_TESTING=OFF, as packagers pass it: no test is configured or built.
directory=build/no-testing
rm -rf "$directory"
if ! cmake -S . -B "$directory" -G Ninja -DBUILD_TESTING=OFF >build/no-testing.log 2>&1; then
    cat build/no-testing.log
    failed+=(no-testing)
elif [ -e "$directory/CTestTestfile.cmake" ] || grep -q 'unit-tests' "$directory/build.ninja"; then
    echo "no-testing: BUILD_TESTING=OFF still configured the tests"
    failed+=(no-testing)
else
    echo "no-testing: BUILD_TESTING=OFF leaves the tests out"
fi

if [ ${#failed[@]} -gt 0 ]; then
    echo "make packager-builds: failed: ${failed[*]}"
    exit 1
fi
echo "make packager-builds: both packager builds are clean, hardened and keep their fortify level;" \
    "a linker without -z and BUILD_TESTING=OFF are taken"
