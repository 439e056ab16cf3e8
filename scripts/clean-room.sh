#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the commit at HEAD where CI's machines cannot: each run in new Debian 12 roots (minbase,
# from apt's configured mirror), side by side, each removed afterwards.
#   newcomer  a new machine with only make and git: the commit cloned, then, as a newcomer types
#             them, `make run` in a UTF-8 pseudo-terminal (the six lines readable, a key ends it
#             with status 0) and `make test`, which install what they need.
#   packager  a distribution's build root with only cmake, ninja-build, g++ and libgtest-dev, and
#             no network (unshare -n): plain cmake, build, ctest. No test may fail; the ones that
#             skip are listed, each with its reason.
#   debian11  the same in the Debian 11 root that the tarball's program is built in (cached, by
#             scripts/tarball-build.sh): the oldest CMake that the project takes, 3.18, and g++ 10.
# Each root gets a /proc and a /dev/pts of its own (scripts/debian-root.sh). Needs root, which
# the newcomer's installs inside the root need too.
# Usage: scripts/clean-room.sh   (`make clean-room` runs it; logs in build/clean-room/)
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
if [ "$(id -u)" -ne 0 ]; then
    echo "clean-room: needs root, to install packages in the roots as a newcomer's make does" >&2
    exit 1
fi
scripts/install-deps.sh build root || exit 1
command -v python3 >/dev/null || { echo "clean-room: needs python3 (Debian's python3)" >&2; exit 1; }
expected=$(expected_output build/expected-output-clean-room) || exit 1
commit=$(git rev-parse HEAD)
logs=build/clean-room
scratch=$(mktemp -d)
trap 'for made in "$scratch"/*/; do scripts/debian-root.sh remove "$made"; done; rm -rf "$scratch"' EXIT
rm -rf "$logs"
mkdir -p "$logs"

# root NAME PACKAGE...: a new root in $scratch/NAME with the commit cloned into /root/sequence-demo.
root() {
    local name=$1 began=$SECONDS
    shift
    scripts/debian-root.sh create bookworm "$scratch/$name" "$@" || return 1
    git clone --quiet --no-local . "$scratch/$name/root/sequence-demo" &&
        git -C "$scratch/$name/root/sequence-demo" checkout --quiet "$commit" || return 1
    echo "$name: root made in $((SECONDS - began)) s"
}

newcomer() {
    root newcomer make git || return 1
    local began=$SECONDS
    python3 tests/newcomer.py "$expected" scripts/debian-root.sh run "$scratch/newcomer" \
        env LANG=C.UTF-8 TERM=xterm sh -c 'cd /root/sequence-demo && make run' || return 1
    echo "newcomer: make run in $((SECONDS - began)) s"
    began=$SECONDS
    scripts/debian-root.sh run "$scratch/newcomer" env LANG=C.UTF-8 \
        sh -c 'cd /root/sequence-demo && make test' </dev/null || return 1
    echo "newcomer: make test in $((SECONDS - began)) s"
}

# build_and_test NAME ROOT: plain cmake, build and ctest of the commit in ROOT's /root, without
# network; then each test that skipped, with what it said.
build_and_test() {
    local name=$1 root=$2 began=$SECONDS
    scripts/debian-root.sh run --no-network "$root" sh -c 'cd /root && cmake --version | head -n 1 &&
        cmake -S sequence-demo -B build -G Ninja && cmake --build build &&
        cd build && ctest -j"$0" -V >ctest.log 2>&1; status=$?; tail -n 40 ctest.log; exit $status' \
        "$jobs" </dev/null || return 1
    echo "$name: built and tested in $((SECONDS - began)) s, without network"
    skipped_tests "$root/root/build/ctest.log" | sed "s/^/$name: /"
}

packager() {
    root packager cmake ninja-build g++ libgtest-dev || return 1
    build_and_test packager "$scratch/packager"
}

# In a copy of the cached root, which stays as it was.
debian11() {
    local began=$SECONDS cached
    cached=$(scripts/tarball-build.sh --root) || return 1
    cp -a "$cached" "$scratch/debian11"
    git clone --quiet --no-local . "$scratch/debian11/root/sequence-demo" &&
        git -C "$scratch/debian11/root/sequence-demo" checkout --quiet "$commit" || return 1
    echo "debian11: root copied in $((SECONDS - began)) s"
    build_and_test debian11 "$scratch/debian11"
}

# run NAME: one check, into its log, shown when it has ended.
run() {
    local status=0 began=$SECONDS
    "$1" >"$logs/$1.log" 2>&1 || status=$?
    echo "==== clean-room $1 ($((SECONDS - began)) s, exit $status)"
    grep -E "^(newcomer|packager|debian11): |^make test: |^[0-9]+% tests passed|^cmake version" "$logs/$1.log"
    [ "$status" -eq 0 ] || tail -n 60 "$logs/$1.log"
    return $status
}

if together run newcomer packager debian11; then
    echo "make clean-room: the newcomer's make run and make test, and the builds and tests in a" \
        "packager's root and in Debian 11's, pass"
else
    echo "make clean-room: FAILED: ${failed[*]}"
    exit 1
fi
