#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the native program as distribution packagers do, with plain cmake and no preset: once
# with _FORTIFY_SOURCE=3 in the flags, once with Debian's own flags (dpkg-buildflags, all
# hardening on, CMAKE_BUILD_TYPE=None), and once with those of its noopt build option (-O0, and
# no fortify level). Each must build without a warning, keep the packager's fortify level (none
# at -O0), carry the hardening, and print its six lines. Then with a linker that has no -z
# options (as Apple's), which must leave out those flags and build all the same; with CTest's
# BUILD_TESTING=OFF, which must leave out the tests; and with the tests' old switch, which must
# do the same and say to pass BUILD_TESTING instead, which then wins in that build folder.
# Usage: scripts/packager-builds.sh   (`make packager-builds` runs it)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
scripts/install-deps.sh build dist
expected=$(expected_output)
broken=()

# build NAME CMAKE_ARGUMENT...: configures and builds the program in build/NAME, then checks it.
build() {
    local name=$1 directory=build/$1 log=build/$1.log
    shift
    rm -rf "$directory"
    mkdir -p build
    if ! { cmake -S . -B "$directory" -G Ninja -DBUILD_TESTING=OFF "$@" &&
        cmake --build "$directory" --target sequence-demo; } >"$log" 2>&1; then
        cat "$log"
        echo "$name: the build failed"
        broken+=("$name")
        return
    fi
    if grep -i 'warning' "$log"; then
        echo "$name: the build gave warnings"
        broken+=("$name")
    fi
    local hardening
    if ! hardening=$(sh tests/native_hardening.sh "$directory/sequence-demo" \
        "$directory/compile_commands.json" "$PWD"); then
        broken+=("$name")
    fi
    if ! cmp -s <("$directory/sequence-demo" </dev/null) <("$expected"); then
        echo "$name: the program does not print its six lines"
        broken+=("$name")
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
rm -rf "$directory"
if ! { cmake -S . -B "$directory" -G Ninja -DBUILD_TESTING=OFF \
    "-DCMAKE_CXX_COMPILER=$PWD/tests/fixtures/no_z_linker.sh" &&
    cmake --build "$directory" --target sequence-demo; } >build/no-z-linker.log 2>&1; then
    cat build/no-z-linker.log
    echo "no-z-linker: the build failed with a linker that has no -z"
    broken+=(no-z-linker)
elif grep -q -- '-z,' "$directory/build.ninja" "$directory/CMakeFiles/rules.ninja"; then
    echo "no-z-linker: the build passes -z to a linker that refused it"
    broken+=(no-z-linker)
else
    echo "no-z-linker: built without the flags that its linker lacks"
fi

# BUILD_TESTING=OFF, as packagers pass it: no test is configured or built.
directory=build/no-testing
rm -rf "$directory"
if ! cmake -S . -B "$directory" -G Ninja -DBUILD_TESTING=OFF >build/no-testing.log 2>&1; then
    cat build/no-testing.log
    broken+=(no-testing)
elif [ -e "$directory/CTestTestfile.cmake" ] || grep -q 'unit-tests' "$directory/build.ninja"; then
    echo "no-testing: BUILD_TESTING=OFF still configured the tests"
    broken+=(no-testing)
else
    echo "no-testing: BUILD_TESTING=OFF leaves the tests out"
fi

# The tests' old switch, which a packager's script may still pass: taken, and named as gone.
directory=build/old-test-switch
rm -rf "$directory"
if ! cmake -S . -B "$directory" -G Ninja -DSEQUENCE_DEMO_TESTS=OFF >build/old-test-switch.log 2>&1; then
    cat build/old-test-switch.log
    broken+=(old-test-switch)
elif ! tr -s ' \n' '  ' <build/old-test-switch.log |
    grep -q 'Warning.*SEQUENCE_DEMO_TESTS is no longer a switch.* pass -DBUILD_TESTING=OFF instead'; then
    cat build/old-test-switch.log
    echo "old-test-switch: SEQUENCE_DEMO_TESTS=OFF did not say to pass BUILD_TESTING instead"
    broken+=(old-test-switch)
elif [ -e "$directory/CTestTestfile.cmake" ] || grep -q 'unit-tests' "$directory/build.ninja"; then
    echo "old-test-switch: SEQUENCE_DEMO_TESTS=OFF configured the tests all the same"
    broken+=(old-test-switch)
# Then BUILD_TESTING=ON in the same folder, as the packager passes it on the warning's word.
elif ! cmake -S . -B "$directory" -DBUILD_TESTING=ON >>build/old-test-switch.log 2>&1 ||
    [ ! -e "$directory/CTestTestfile.cmake" ]; then
    echo "old-test-switch: -DBUILD_TESTING=ON after SEQUENCE_DEMO_TESTS=OFF left the tests out"
    broken+=(old-test-switch)
else
    echo "old-test-switch: SEQUENCE_DEMO_TESTS=OFF leaves the tests out and says to pass" \
        "BUILD_TESTING, and BUILD_TESTING=ON then takes them back"
fi

if [ ${#broken[@]} -gt 0 ]; then
    echo "make packager-builds: failed: ${broken[*]}"
    exit 1
fi
echo "make packager-builds: the packager builds are clean, hardened and keep their fortify level;" \
    "a linker without -z, BUILD_TESTING=OFF and the old SEQUENCE_DEMO_TESTS=OFF are taken"
