#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the release of the commit at HEAD and tests it, then puts it in dist/: the source archive,
# the Debian source package of it (scripts/source-package.sh: .dsc, .orig.tar.gz, .debian.tar.xz)
# and its Debian package, the Windows zip (with the licence and the notices of the runtimes inside
# the exe), the Linux tarball (its program built in a Debian 11 root with GCC's runtime inside, by
# scripts/tarball-build.sh, and those notices), and SHA256SUMS. The Debian package is the one that
# sbuild built from the source package in a Debian 12 root with its tests, and that autopkgtest
# and piuparts then passed (scripts/sbuild.sh), and lintian from unstable after them, with that
# build's .buildinfo and .changes; a second build without the tests (nocheck), side by side, must
# give the same bytes.
# All is made and tested in a scratch folder, and dist/ is replaced only once every test has
# passed: a failed run leaves dist/ as it was. The package builds' logs stay in build/dist-builds/.
# Needs root (piuparts makes its chroots as root), an amd64 machine (the release's packages are
# amd64's) and a git checkout with a commit at HEAD; it refuses at once, before anything is built,
# without them (--no-test: without root too).
# A release is one commit of a git checkout: outside one, or with uncommitted changes, it refuses,
# as it refuses a SOURCE_DATE_EPOCH that is no time (scripts/release_time.py). Two runs on the same
# commit give the same bytes, wherever the tree is and whatever the umask: times come from the
# changelog's latest entry or the SOURCE_DATE_EPOCH given (the Debian package's from the changelog
# alone, as a build daemon takes it), build paths are mapped out, and every artifact is 0644.
# Usage: scripts/dist.sh [--no-test]   (from anywhere; `make dist` runs it; --no-test: the rest of
#   the release without the Debian package, whose builds and checks are what take the time, and
#   untested: what make reproducible builds twice beside its own builds of the source package)
set -euo pipefail
umask 022
cd "$(dirname "$0")/.."
. scripts/lib.sh
test=true
[ "${1:-}" != --no-test ] || test=false
if $test; then
    needs dist head amd64 root
else
    needs dist head amd64
fi
changes=$(git status --porcelain --untracked-files=all)
if [ -n "$changes" ]; then
    echo "dist: the tree has uncommitted changes, so a release made from it would not be the" \
        "commit it names; commit or stash them first:" >&2
    echo "$changes" >&2
    exit 1
fi
# The changelog's time, or the caller's; refused here, before anything is built, where it is no time.
SOURCE_DATE_EPOCH=$(python3 scripts/release_time.py)
export SOURCE_DATE_EPOCH
if $test; then
    scripts/install-deps.sh build windows wine dist root sbuild
else
    scripts/install-deps.sh build windows dist root
fi

mkdir -p build
scratch=$(mktemp -d "$PWD/build/dist.XXXXXX")
# The package builds that run beside the rest are waited for, however dist ends.
packages=''
trap '[ -z "$packages" ] || wait "$packages"; rm -rf "$scratch"' EXIT
release=$scratch/release
mkdir "$release"

# The source package first, which refuses a changelog that is not at CMake's version; its
# .orig.tar.gz is the release's source archive.
dsc=$(scripts/source-package.sh "$scratch/source-package")
cp "$scratch/source-package"/* "$release/"
version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version | sed 's/-[^-]*$//')
source=sequence-demo-$version
cp "$release/sequence-demo_$version.orig.tar.gz" "$release/$source.tar.gz"

# The Debian package, built by sbuild while the rest is made: with its tests, and judged by
# autopkgtest and piuparts (which also upgrades to it from the earlier release's package,
# where dist/ holds one of an earlier version); and without them (nocheck), to show that the tests
# change no byte of it. Each side gets half of the cores.
debian_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
deb=sequence-demo_${debian_version}_amd64.deb
previous=()
for earlier in dist/sequence-demo_*_amd64.deb; do
    [ -f "$earlier" ] && dpkg --compare-versions "$(dpkg-deb -f "$earlier" Version)" lt "$debian_version" &&
        previous=(--previous "$earlier")
done
parallel=$(((jobs + 1) / 2))
builds=build/dist-builds
rm -rf "$builds"
# package NAME: one of the builds, without SOURCE_DATE_EPOCH, so that dpkg takes the time from the
# changelog as on a build daemon, whatever time the rest of the release was given.
package() {
    case $1 in
    tested) logged "$builds/$1.log" env -u SOURCE_DATE_EPOCH scripts/sbuild.sh --jobs "$parallel" \
        --run-autopkgtest --run-piuparts "${previous[@]}" "$dsc" "$builds/$1" ;;
    nocheck) logged "$builds/$1.log" env -u SOURCE_DATE_EPOCH scripts/sbuild.sh --jobs "$parallel" \
        --nocheck "$dsc" "$builds/$1" ;;
    esac
}
if $test; then
    mkdir -p "$builds"
    together package tested nocheck >"$builds/packages.log" 2>&1 &
    packages=$!
fi

# Configured each time, so that the link time follows the commit.
cmake --preset release-windows >/dev/null
cmake --build --preset release-windows --target sequence-demo
scripts/tarball-build.sh build/tarball
python3 scripts/notices.py build/release-windows/sequence-demo.map "$scratch/notices.txt"
python3 scripts/pack.py "$release" "$version" build/release-windows/sequence-demo.exe \
    "$scratch/notices.txt" build/tarball/stage build/tarball/notices.txt

if $test; then
    status=0
    wait "$packages" || status=$?
    packages=''
    cat "$builds/packages.log"
    if [ "$status" -ne 0 ]; then
        echo "dist: the Debian package did not build, or autopkgtest or piuparts failed" \
            "it; dist/ is left as it was" >&2
        exit 1
    fi
    if ! cmp "$builds/tested/$deb" "$builds/nocheck/$deb"; then
        echo "dist: the package built with its tests and the one built without them differ:" >&2
        sha256sum "$builds/tested/$deb" "$builds/nocheck/$deb" >&2
        exit 1
    fi
    echo "dist: $deb is the same to the bit with its tests and without (nocheck):" \
        "sha256 $(sha256sum <"$builds/tested/$deb" | cut -d' ' -f1)"
    cp "$builds/tested/$deb" "$builds/tested/${deb%.deb}.buildinfo" "$builds/tested/${deb%.deb}.changes" \
        "$release/"
fi

(cd "$release" && LC_ALL=C && sha256sum -- * >SHA256SUMS)
chmod 0644 "$release"/*

# piuparts_on SUITE: piuparts on the tested build, in a minimal root of SUITE.
piuparts_on() {
    local options
    mapfile -t options < <(piuparts_options "$1" amd64)
    piuparts "${options[@]}" "$builds/tested/${deb%.deb}.changes"
}

# piuparts_verdict: piuparts' last verdict, in its log on standard input.
piuparts_verdict() {
    grep -E '(PASS|FAIL): ' | tail -n 1
}

# release_test NAME: one of the release's tests, into its log, shown when it has ended: the
# artifacts as their users meet them (in a terminal, which a program that waits there for a key
# would hang), the refusals of make dist, and lintian, in the newest version (unstable's, which
# knows the newest policy), on the source package and the tested build (pedantic, experimental;
# an error or a warning that no override covers fails). (make clean-room builds the commit's
# source archive as a packager does.) And piuparts on the newer releases, where the package built
# on Debian 12 must install, upgrade and purge as well.
release_test() {
    case $1 in
    piuparts-*) LOGGED_FILTER=piuparts_verdict logged "$scratch/$1.log" piuparts_on "${1#piuparts-}" ;;
    lintian) logged "$scratch/$1.log" scripts/debian-root.sh run --no-network --bind "$release:/release" \
        "$(scripts/debian-root.sh cached lintian)" lintian --pedantic --display-info --display-experimental \
        --fail-on=error,warning "/release/sequence-demo_${debian_version}.dsc" "/release/${deb%.deb}.changes" ;;
    artifacts) logged "$scratch/$1.log" tests/run_in_terminal.py 300 tests/dist_test.py "$release" \
        tests/fixtures/expected-output ;;
    refusals) logged "$scratch/$1.log" tests/release_refusals.py ;;
    esac
}
if $test; then
    together release_test artifacts refusals lintian piuparts-trixie piuparts-sid || {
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
