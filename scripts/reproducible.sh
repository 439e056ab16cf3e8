#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the commit at HEAD twice, in two scratch clones at different paths and at different
# times, the second under another time zone and umask, and checks that every artifact is the same
# to the bit: the Windows exe, the tarball's native program with its debug information, and
# every file of dist/ (the source archive, the Debian source package, the Debian package, the zip
# and the tarball). It compares what is built and tests nothing: each build is dist.sh --no-test,
# whose Debian package is built without the package's tests, as it always is.
# Usage: scripts/reproducible.sh   (`make reproducible` runs it)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" build windows dist
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

artifacts=(build/release-windows/sequence-demo.exe build/tarball/build/sequence-demo dist/SHA256SUMS)

# build DIR: a fresh clone of HEAD in DIR, its programs built and packed.
build() {
    git clone --quiet --no-hardlinks "$top" "$1"
    git -C "$1" checkout --quiet "$(git -C "$top" rev-parse HEAD)"
    "$1/scripts/dist.sh" --no-test </dev/null >"$1.log" 2>&1 || {
        cat "$1.log" >&2
        return 1
    }
}

echo "Building $(git -C "$top" rev-parse --short HEAD) twice"
build "$scratch/first"
sleep 1 # a second build a little later, so that a clock in an artifact would show
# The usual variations of reproducible builds: a clock that is not UTC, and a umask that leaves
# files to their owner alone.
(
    umask 077
    TZ=Asia/Kolkata build "$scratch/second/at another depth"
)

differ=0
for artifact in "${artifacts[@]}" $(cd "$scratch/first" && ls dist/* | grep -v SHA256SUMS); do
    first=$(sha256sum <"$scratch/first/$artifact" | cut -d' ' -f1)
    second=$(sha256sum <"$scratch/second/at another depth/$artifact" | cut -d' ' -f1)
    if [ "$first" = "$second" ]; then
        echo "same      $first  $artifact"
    else
        echo "DIFFERENT $first $second  $artifact"
        differ=1
    fi
done
[ "$differ" -eq 0 ] || { echo "make reproducible: the two builds differ" >&2; exit 1; }
echo "make reproducible: both builds are the same to the bit"
