#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the commit at HEAD where CI's machines cannot, each check in a Debian root of its own
# (scripts/debian-root.sh, which names each root's suite and packages), side by side, each root
# removed afterwards:
#   newcomer  a new root of a new machine with only make and git: the commit cloned, then, as a
#             newcomer types them, `make run` in a UTF-8 pseudo-terminal (the six lines readable,
#             a key ends it with status 0) and `make test`, which install what they need.
#   packager  a new root of a packager's build root, without network: the commit's source archive,
#             as the release makes it, built with plain cmake and tested with ctest
#             (tests/source_archive_build.sh, which make dist runs on the release's archive). No
#             test may fail; the ones that skip are listed, each with its reason.
#   debian11  the same in a copy of the cached Debian 11 root that the tarball's program is built
#             in: the oldest CMake that the project takes, 3.18, and g++ 10.
# Each root gets a /proc and a /dev/pts of its own. Needs root, which the newcomer's installs
# inside the root need too.
# Usage: scripts/clean-room.sh [CHECK...]   (all three unless told; `make clean-room` runs it,
#   with CLEAN_ROOM_CHECKS naming some; logs in build/clean-room/)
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

# newcomer: a new root with the commit cloned into /root/sequence-demo, and a newcomer's commands.
newcomer() {
    local began=$SECONDS
    scripts/debian-root.sh create newcomer "$scratch/newcomer" || return 1
    git clone --quiet --no-local . "$scratch/newcomer/root/sequence-demo" &&
        git -C "$scratch/newcomer/root/sequence-demo" checkout --quiet "$commit" || return 1
    echo "newcomer: root made in $((SECONDS - began)) s"
    began=$SECONDS
    python3 tests/newcomer.py "$expected" scripts/debian-root.sh run "$scratch/newcomer" \
        env LANG=C.UTF-8 TERM=xterm sh -c 'cd /root/sequence-demo && make run' || return 1
    echo "newcomer: make run in $((SECONDS - began)) s"
    began=$SECONDS
    scripts/debian-root.sh run "$scratch/newcomer" env LANG=C.UTF-8 \
        sh -c 'cd /root/sequence-demo && make test' </dev/null || return 1
    echo "newcomer: make test in $((SECONDS - began)) s"
}

# The commit's source archive, as the release makes it, for the builds of a packager.
archive=$scratch/sequence-demo.tar.gz
packager() {
    tests/source_archive_build.sh --packager "$archive"
}

# In a copy of the cached root, which stays as it was.
debian11() {
    local began=$SECONDS cached
    cached=$(scripts/debian-root.sh cached debian11) || return 1
    cp -a "$cached" "$scratch/debian11"
    echo "debian11: root copied in $((SECONDS - began)) s"
    tests/source_archive_build.sh --in "$scratch/debian11" "$archive"
}

# run NAME: one check, into its log, shown when it has ended.
run() {
    local status=0 began=$SECONDS
    "$1" >"$logs/$1.log" 2>&1 || status=$?
    echo "==== clean-room $1 ($((SECONDS - began)) s, exit $status)"
    grep -E "^(newcomer|debian11): |^source_archive_build: |^  skipped |^make test: " "$logs/$1.log"
    [ "$status" -eq 0 ] || tail -n 60 "$logs/$1.log"
    return $status
}

checks=("$@")
[ $# -gt 0 ] || checks=(newcomer packager debian11)
for check in "${checks[@]}"; do
    case $check in
    newcomer | packager | debian11) ;;
    *) echo "clean-room: no check '$check': newcomer, packager or debian11" >&2 && exit 2 ;;
    esac
done
python3 scripts/source_archive.py "$archive" sequence-demo "$commit" || exit 1
if together run "${checks[@]}"; then
    echo "make clean-room: passed: ${checks[*]}"
else
    echo "make clean-room: FAILED: ${failed[*]}"
    exit 1
fi
