#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the release of the commit at HEAD and tests it, then puts it in dist/: the source archive,
# the Debian source package built from it (.dsc, .orig.tar.gz, .debian.tar.xz) and its Debian
# package (a Debian 12 build, with Debian's own dependencies), the Windows zip (with the licence and
# the notices of the runtimes inside the exe), the Linux tarball (its program built in a Debian 11
# root with GCC's runtime inside, by scripts/tarball-build.sh, and those notices), and SHA256SUMS.
# All is made and tested in a scratch folder, and dist/ is replaced only once every test has
# passed: a failed run leaves dist/ as it was.
# A release is one commit of a git checkout: outside one, or with uncommitted changes, it refuses,
# as it refuses a SOURCE_DATE_EPOCH that is no time (scripts/release_time.py). Two runs on the same
# commit give the same bytes, wherever the tree is and whatever the umask: times come from the
# commit or the SOURCE_DATE_EPOCH given, build paths are mapped out, and every artifact is 0644.
# Usage: scripts/dist.sh [--no-test]   (from anywhere; `make dist` runs it)
set -euo pipefail
umask 022
cd "$(dirname "$0")/.."
. scripts/lib.sh
test=true
[ "${1:-}" != --no-test ] || test=false
if $test; then
    scripts/install-deps.sh build windows wine dist root
else
    scripts/install-deps.sh build windows dist root
fi

if [ "$(git rev-parse --show-toplevel 2>/dev/null)" != "$(pwd -P)" ]; then
    echo "dist: $(pwd -P) is not a git checkout. A release is made from a git checkout of" \
        "sequence-demo, since its version, its time and its source archive are a commit's:" \
        "clone the repository and run make dist there." >&2
    exit 1
fi
changes=$(git status --porcelain --untracked-files=all)
if [ -n "$changes" ]; then
    echo "dist: the tree has uncommitted changes, so a release made from it would not be the" \
        "commit it names; commit or stash them first:" >&2
    echo "$changes" >&2
    exit 1
fi
# The commit's time, or the caller's; refused here, before anything is built, where it is no time.
SOURCE_DATE_EPOCH=$(python3 scripts/release_time.py)
export SOURCE_DATE_EPOCH

mkdir -p build
scratch=$(mktemp -d "$PWD/build/dist.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
release=$scratch/release
mkdir "$release"

# Configured each time, so that the link time follows the commit.
cmake --preset release-windows >/dev/null
cmake --build --preset release-windows --target sequence-demo
version=$(cat build/release-windows/generated/version)
debian_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
if [ "${debian_version%-*}" != "$version" ]; then
    echo "dist: packaging/debian/changelog is at $debian_version, the project at $version;" \
        "add a changelog entry for $version-1" >&2
    exit 1
fi
scripts/tarball-build.sh build/tarball
python3 scripts/notices.py build/release-windows/sequence-demo.map "$scratch/notices.txt"
python3 scripts/pack.py "$release" "$version" build/release-windows/sequence-demo.exe \
    "$scratch/notices.txt" build/tarball/stage build/tarball/notices.txt
source=sequence-demo-$version
python3 scripts/source_archive.py "$release/$source.tar.gz" "$source" HEAD

# The Debian source package and its package, as Debian builds them: from the source archive
# unpacked in a folder of its own, with packaging/debian as its debian/, by dpkg-buildpackage,
# which writes beside that folder. Without the package's tests (nocheck), which the build of the
# source package in a root of its Build-Depends runs below (tests/source_archive_build.sh): with
# them or without, the package is the same to the bit.
debian=$scratch/debian
mkdir "$debian"
cp "$release/$source.tar.gz" "$debian/sequence-demo_$version.orig.tar.gz"
tar -x -C "$debian" -f "$debian/sequence-demo_$version.orig.tar.gz"
cp -R "$debian/$source/packaging/debian" "$debian/$source/debian"
echo "Building the Debian source package and package from $source.tar.gz"
if ! (cd "$debian/$source" && DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$jobs" \
    dpkg-buildpackage --no-sign </dev/null) >"$scratch/debian.log" 2>&1; then
    tail -n 60 "$scratch/debian.log" >&2
    echo "dist: the Debian package did not build from $source.tar.gz" >&2
    exit 1
fi
mv "$debian/sequence-demo_$version.orig.tar.gz" "$debian/sequence-demo_$debian_version.dsc" \
    "$debian/sequence-demo_$debian_version.debian.tar.xz" \
    "$debian/sequence-demo_${debian_version}_amd64.deb" "$release"

(cd "$release" && LC_ALL=C && sha256sum -- * >SHA256SUMS)
chmod 0644 "$release"/*

# release_test NAME: one of the release's tests, into its log, shown when it has ended: the
# artifacts as their users meet them (in a terminal, which a program that waits there for a key
# would hang), the sources built as others build them, and the refusals of make dist.
release_test() {
    local status=0
    case $1 in
    artifacts) tests/run_in_terminal.py 300 tests/dist_test.py "$release" "$expected" ;;
    builds) tests/source_archive_build.sh "$release" ;;
    refusals) tests/release_refusals.py ;;
    esac >"$scratch/$1.log" 2>&1 || status=$?
    cat "$scratch/$1.log"
    return $status
}
if $test; then
    expected=$(expected_output)
    together release_test artifacts builds refusals || {
        echo "dist: the release's tests failed: ${failed[*]}; dist/ is left as it was" >&2
        exit 1
    }
fi

# Only now the earlier release goes.
if [ -e dist ]; then
    mv dist "$scratch/earlier"
fi
mv "$release" dist
ls -l dist
