#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a source archive as a packager's build root or a user's machine builds it, in a Debian
# root without network (scripts/debian-root.sh, which names each root's packages): in a
# packager's root made from scratch (the build tools and GoogleTest, but no git, strace, python3
# or man-db), plain cmake, then ctest; every test passes or skips, naming what it lacks, and
# nothing runs a package manager. (The Debian source package is built as Debian builds it by
# scripts/sbuild.sh.)
# Usage: tests/source_archive_build.sh --packager ARCHIVE  in a new packager's root
#        tests/source_archive_build.sh --in ROOT ARCHIVE   the same in ROOT, a root made for it
#                                                          (which it changes), such as a copy of
#                                                          another task's
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib.sh"
roots=$top/scripts/debian-root.sh
scratch=$(mktemp -d)
trap 'for made in "$scratch"/*/root/; do "$roots" remove "$made"; done; rm -rf "$scratch"' EXIT

# plain ROOT ARCHIVE: the source archive with plain cmake and ctest, in ROOT, a root made for it.
plain() {
    cp "$2" "$1/root/source.tar.gz"
    "$roots" run --no-network "$1" sh -c '
        set -e
        if command -v git >/dev/null; then
            echo "the root has git, which a user of the archive need not have"
            exit 1
        fi
        cd /root
        mkdir source
        tar -xzf source.tar.gz -C source --strip-components=1
        cmake --version | head -n 1
        cmake -S source -B build -G Ninja >/dev/null
        cmake --build build >/dev/null
        cd build
        ctest --no-tests=error -V -j "$1"' sh "$jobs" </dev/null
}

# packager ARCHIVE: plain, in a new packager's root.
packager() {
    local began=$SECONDS
    mkdir "$scratch/packager"
    "$roots" create packager "$scratch/packager/root" || return 1
    echo "root made in $((SECONDS - began)) s"
    plain "$scratch/packager/root" "$1"
}

# check NAME COMMAND...: runs COMMAND into NAME's log, and shows the log's end if it fails.
check() {
    local name=$1 began=$SECONDS
    shift
    if "$@" >"$scratch/$name.log" 2>&1; then
        sed -En "/^(root made in|cmake version) / s/^/source_archive_build: $name: /p" "$scratch/$name.log"
        echo "source_archive_build: $name: $(grep -E 'tests passed' "$scratch/$name.log" | tail -n 1)," \
            "in $((SECONDS - began)) s in all"
        skipped_tests "$scratch/$name.log" | sed 's/^/  /'
    else
        tail -n 40 "$scratch/$name.log"
        echo "source_archive_build: $name: the build or its tests failed"
        return 1
    fi
}

case ${1:-} in
--packager)
    [ $# -eq 2 ] || { echo "usage: tests/source_archive_build.sh --packager ARCHIVE" >&2; exit 2; }
    check packager packager "$(readlink -f "$2")"
    ;;
--in)
    [ $# -eq 3 ] || { echo "usage: tests/source_archive_build.sh --in ROOT ARCHIVE" >&2; exit 2; }
    check "$(basename "$2")" plain "$(readlink -f "$2")" "$(readlink -f "$3")"
    ;;
*)
    echo "usage: tests/source_archive_build.sh --packager ARCHIVE | --in ROOT ARCHIVE" >&2
    exit 2
    ;;
esac
