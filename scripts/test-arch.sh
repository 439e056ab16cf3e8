#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source package of the commit at HEAD (scripts/source-package.sh) as Debian's
# build daemons build it, once for each architecture named, by scripts/sbuild.sh: sbuild in a
# root of that architecture of the suite asked for (Debian 12 unless told), without network,
# running the package's tests there, then autopkgtest's tests of the installed package, which
# run the packaged program. An architecture that this machine cannot run runs under qemu-user. With
# --cross, each is cross-built on this machine instead, as a porter does (sbuild's cross and
# nocheck profiles), and autopkgtest runs its program under qemu-user. One summary line for each:
# tests passed, failed and skipped, each skip with its reason, autopkgtest's verdict and the time.
# Needs HEAD, which it builds, and a machine that runs amd64's packages or the architecture's own.
# A foreign architecture needs its emulator enabled in binfmt_misc, which root does (sbuild.sh says
# so at once where it is not, and what to run); a MIPS root needs root throughout.
# Usage: scripts/test-arch.sh [--cross] [--suite SUITE] ARCH...   (`make test-arch ARCH=s390x`;
#   `make test-arches` names bookworm's nine release architectures; `make test-cross ARCH=arm64`;
#   `make test-debian-sid`; logs in build/test-arch/[SUITE-]ARCH/, or build/test-arch/cross-ARCH/)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
cross=false suite=bookworm
while [ $# -gt 0 ]; do
    case $1 in
    --cross) cross=true && shift ;;
    --suite) suite=${2:?--suite takes a suite} && shift 2 ;;
    *) break ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: scripts/test-arch.sh [--cross] [--suite SUITE] ARCH..." >&2; exit 2; }
logs=build/test-arch
needs test-arch head
scripts/install-deps.sh sbuild

# name ARCH: the name of ARCH's log and folder.
name() {
    local name=$1
    ! $cross || name=cross-$1
    [ "$suite" = bookworm ] || name=$suite-$name
    echo "$name"
}

# build ARCH: the package of ARCH built and tested, by sbuild.sh into its folder.
build() {
    local how=(--arch "$1")
    ! $cross || how=(--host "$1")
    rm -rf "${logs:?}/$(name "$1")"
    logged "$logs/$(name "$1").log" scripts/sbuild.sh --suite "$suite" "${how[@]}" --jobs "$parallel" \
        --run-autopkgtest "$source" "$logs/$(name "$1")"
}

mkdir -p "$logs"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    echo "test-arch: the tree has uncommitted changes; this builds HEAD without them" >&2
rm -rf "$logs/source-$suite"
source=$(scripts/source-package.sh "$logs/source-$suite")
# The cores shared among the builds that run side by side.
parallel=$(((jobs + $# - 1) / $#))
status=0
together build "$@" || status=$?
# Each summary line again, as a table, where there are several.
if [ $# -gt 1 ]; then
    for arch; do
        tail -n 1 "$logs/$(name "$arch").log"
    done
fi
if [ "$status" -eq 0 ]; then
    echo "make test-arch: $* on $suite passed"
else
    echo "make test-arch: FAILED on $suite: ${failed[*]}"
    exit 1
fi
