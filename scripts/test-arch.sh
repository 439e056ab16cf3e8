#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source package of the commit at HEAD (scripts/source-package.sh) as Debian's
# build daemons build it, once for each architecture named, by scripts/sbuild.sh: sbuild in a
# Debian 12 root of that architecture, without network, running the package's tests there, then
# the packaged program, whose output is compared with the expected bytes, and autopkgtest's tests
# of the installed package. An architecture that this machine cannot run runs under qemu-user,
# which sbuild.sh registers. With --cross, each is cross-built on this machine instead, as a
# porter does (sbuild's cross and nocheck profiles), and its program runs under qemu-user. One
# summary line for each: tests passed, failed and skipped, each skip with its reason, the output,
# autopkgtest's verdict and the time.
# Registering an emulator needs root, and changes the machine (sbuild.sh says how).
# Usage: scripts/test-arch.sh [--cross] ARCH...   (`make test-arch ARCH=s390x`; `make test-arches`
#   names bookworm's nine release architectures; `make test-cross ARCH=arm64`; logs in
#   build/test-arch/ARCH/, or build/test-arch/cross-ARCH/)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh
cross=false
[ "${1:-}" != --cross ] || { cross=true && shift; }
[ $# -gt 0 ] || { echo "usage: scripts/test-arch.sh [--cross] ARCH..." >&2; exit 2; }
logs=build/test-arch

# build ARCH: the package of ARCH built, tested and its program run, by sbuild.sh into its folder.
build() {
    local name=$1 how=(--arch "$1")
    if $cross; then
        name=cross-$1 how=(--host "$1")
    fi
    rm -rf "${logs:?}/$name"
    logged "$logs/$name.log" scripts/sbuild.sh "${how[@]}" --jobs "$parallel" --expect "$expected" \
        --run-autopkgtest "$source" "$logs/$name"
}

mkdir -p "$logs"
[ -n "$(git status --porcelain --untracked-files=no)" ] &&
    echo "test-arch: the tree has uncommitted changes; this builds HEAD without them" >&2
expected=tests/fixtures/expected-output
rm -rf "$logs/source"
source=$(scripts/source-package.sh "$logs/source") || exit 1
# The cores shared among the builds that run side by side.
parallel=$(((jobs + $# - 1) / $#))
together build "$@"
status=$?
# Each summary line again, as a table, where there are several.
if [ $# -gt 1 ]; then
    for arch; do
        ! $cross || arch=cross-$arch
        tail -n 1 "$logs/$arch.log"
    done
fi
if [ "$status" -eq 0 ]; then
    echo "make test-arch: $* passed"
else
    echo "make test-arch: FAILED: ${failed[*]}"
    exit 1
fi
