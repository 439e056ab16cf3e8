#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release's sources as others will, each in a fresh Debian 12 root without network
# (scripts/debian-root.sh; the roots are made once, then cached):
# - the source archive, as a packager's build root or a user's machine does: only cmake,
#   ninja-build, g++ and libgtest-dev (no git, strace, python3 or man-db), plain cmake, then
#   ctest; every test passes or skips, naming what it lacks, and nothing runs a package manager;
# - the Debian source package, as Debian's build daemons do: a root with build-essential and the
#   .dsc's Build-Depends alone, dpkg-source -x and dpkg-buildpackage, which runs its tests.
# Usage: tests/source_archive_build.sh DIST   (the folder with the release)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/scripts/lib.sh"
dist=$(readlink -f "$1")
dsc=$(cd "$dist" && ls -- *.dsc)
version=${dsc#sequence-demo_}
archive=sequence-demo-${version%-*.dsc}.tar.gz
roots=$top/scripts/debian-root.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# plain: the source archive with plain cmake and ctest, in the packager's minimal root.
plain() {
    local root
    root=$("$roots" cached bookworm cmake ninja-build g++ libgtest-dev)
    mkdir "$scratch/plain"
    cp "$dist/$archive" "$scratch/plain/"
    # /build is the scratch folder, so that the cached root stays as it was made.
    "$roots" run --no-network --bind "$scratch/plain:/build" "$root" sh -c '
        set -e
        if command -v git >/dev/null; then
            echo "the root has git, which a user of the archive need not have"
            exit 1
        fi
        cd /build
        tar -xzf "$1"
        cmake -S "${1%.tar.gz}" -B build -G Ninja >/dev/null
        cmake --build build >/dev/null
        ctest --test-dir build -V -j "$2"' sh "$archive" "$jobs"
}

# debian: the source package with dpkg-buildpackage, in a root of its Build-Depends alone.
debian() {
    local root depends
    depends=$(sed -n '/^Build-Depends:/ { s/^Build-Depends://; s/([^)]*)//g; s/<[^>]*>//g; s/,/ /g; p }' \
        "$dist/$dsc")
    # shellcheck disable=SC2086 # one package a word
    root=$("$roots" cached bookworm build-essential $depends)
    mkdir "$scratch/debian"
    cp "$dist/$dsc" "$dist"/*.orig.tar.gz "$dist"/*.debian.tar.xz "$scratch/debian/"
    "$roots" run --no-network --bind "$scratch/debian:/build" "$root" sh -c '
        set -e
        cd /build
        dpkg-source -x "$1" source >/dev/null
        cd source
        DEB_BUILD_OPTIONS="noautodbgsym parallel=$2" dpkg-buildpackage --no-sign -b' sh "$dsc" "$jobs"
}

# check NAME: runs NAME into its log, and shows the log's end if it fails.
check() {
    if "$1" >"$scratch/$1.log" 2>&1; then
        echo "source_archive_build: $1: $(grep -E 'tests passed' "$scratch/$1.log" | tail -n 1)"
        skipped_tests "$scratch/$1.log" | sed 's/^/  /'
    else
        tail -n 40 "$scratch/$1.log"
        echo "source_archive_build: $1: the build or its tests failed"
        return 1
    fi
}

together check plain debian
