#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the commit at HEAD where CI's machines cannot, each check in a Debian root of its own
# (scripts/debian-root.sh, which names each root's suite and packages): a copy of the root as it
# was made, once, and kept, so that nothing of an earlier check is in it. The two run side by
# side, each root removed afterwards:
#   newcomer  a new machine's root with only make and git (Debian 12): the commit cloned, then, as
#             a newcomer types them, `make run` in a UTF-8 pseudo-terminal (the six lines
#             readable, a key ends it with status 0) and `make test`, which install what they
#             need. Its suites' logs are kept, as newcomer-PRESET.log.
#   packager  a packager's build root without network, git, python3, strace or man-db, of the
#             oldest CMake that the project takes (Debian 11: CMake 3.18, g++ 10): the commit's
#             source archive, as the release makes it, built with plain cmake and tested with
#             ctest. No test may fail; the ones that skip are listed, each with its reason.
# Each root gets a /proc and a /dev/pts of its own. Needs root, which the newcomer's installs
# inside the root need too.
# Usage: scripts/clean-room.sh [CHECK...]   (both unless told; `make clean-room` runs it, with
#   CLEAN_ROOM_CHECKS naming one; logs in build/clean-room/)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh
if [ "$(id -u)" -ne 0 ]; then
    echo "clean-room: needs root, to install packages in the roots as a newcomer's make does" >&2
    exit 1
fi
checks=("$@")
[ $# -gt 0 ] || checks=(newcomer packager)
for name in "${checks[@]}"; do
    case $name in
    newcomer | packager) ;;
    *) echo "clean-room: no check '$name': newcomer or packager" >&2 && exit 2 ;;
    esac
done
scripts/install-deps.sh build root || exit 1
command -v python3 >/dev/null || { echo "clean-room: needs python3 (Debian's python3)" >&2; exit 1; }
expected=tests/fixtures/expected-output
commit=$(git rev-parse HEAD)
logs=build/clean-room
scratch=$(mktemp -d)
trap 'for made in "$scratch"/*/; do scripts/debian-root.sh remove "$made"; done; rm -rf "$scratch"' EXIT
rm -rf "$logs"
mkdir -p "$logs"

# copied TASK: a copy of TASK's cached root in the scratch folder, which the check may change.
copied() {
    local began=$SECONDS cached
    cached=$(scripts/debian-root.sh cached "$1") && cp -a "$cached" "$scratch/$1" || return 1
    echo "$1: root copied in $((SECONDS - began)) s"
}

# newcomer: the commit cloned into /root/sequence-demo of a new root, and a newcomer's commands.
newcomer() {
    local began tree=$scratch/newcomer/root/sequence-demo status=0 preset
    copied newcomer || return 1
    git clone --quiet --no-local . "$tree" && git -C "$tree" checkout --quiet "$commit" || return 1
    began=$SECONDS
    python3 tests/newcomer.py "$expected" scripts/debian-root.sh run "$scratch/newcomer" \
        env LANG=C.UTF-8 TERM=xterm sh -c 'cd /root/sequence-demo && make run' || return 1
    echo "newcomer: make run in $((SECONDS - began)) s"
    began=$SECONDS
    scripts/debian-root.sh run "$scratch/newcomer" env LANG=C.UTF-8 \
        sh -c 'cd /root/sequence-demo && make test' </dev/null || status=$?
    echo "newcomer: make test in $((SECONDS - began)) s"
    for preset in gcc clang; do
        [ ! -f "$tree/build/$preset.log" ] || cp "$tree/build/$preset.log" "$logs/newcomer-$preset.log"
    done
    return $status
}

# packager: the source archive with plain cmake and ctest, in a packager's root without network.
packager() {
    copied packager || return 1
    python3 scripts/source_archive.py "$scratch/packager/root/source.tar.gz" sequence-demo "$commit" ||
        return 1
    scripts/debian-root.sh run --no-network "$scratch/packager" sh -c '
        set -e
        if command -v git >/dev/null; then
            echo "packager: the root has git, which a user of the archive need not have"
            exit 1
        fi
        cd /root
        mkdir source
        tar -xzf source.tar.gz -C source --strip-components=1
        echo "packager: $(cmake --version | head -n 1)"
        cmake -S source -B build -G Ninja >/dev/null
        cmake --build build >/dev/null
        cd build
        ctest --no-tests=error -V -j "$1"' sh "$jobs"
}

# summary LOG: the check's own lines, the newcomer's tally and ctest's among them, and the tests
# that skipped, each with its reason.
summary() {
    grep -E "^(newcomer|packager): |^make test: |^[0-9]+% tests passed" "$1"
    skipped_tests "$1" | sed 's/^/  /'
}

# failure LOG: the summary of a check that failed, then the log's end.
failure() {
    summary "$1"
    tail -n 60 "$1"
}

# check NAME: one check, into its log, summed up once it has ended.
check() {
    LOGGED_FILTER="summary $logs/$1.log" LOGGED_FAILED_FILTER="failure $logs/$1.log" \
        logged "$logs/$1.log" "$1"
}

if together check "${checks[@]}"; then
    echo "make clean-room: passed: ${checks[*]}"
else
    echo "make clean-room: FAILED: ${failed[*]}"
    exit 1
fi
