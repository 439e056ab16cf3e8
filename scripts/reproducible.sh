#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the commit at HEAD twice with reprotest, the second time under Debian's variations of a
# build (its environment, build path, kernel, address layout, number of CPUs, time through
# libfaketime, order of directory entries, host and domain name, HOME, locale, PATH, time zone
# and umask), and fails where the two differ, with diffoscope's account of what differs:
#   debian    the Debian source package (scripts/source-package.sh), by reprotest's own preset for
#             a .dsc: dpkg-buildpackage with the package's tests on (off where DEB_BUILD_OPTIONS
#             holds nocheck, as for any Debian build); the .deb and its -dbgsym are compared
#   release   the rest of the release, which is not in the Debian package (the source archive, the
#             Windows zip and the Linux tarball): make dist's script without its tests and the
#             Debian package (--no-test) in a clone of the commit, with every file of dist/ and the
#             tarball's program with its debug information compared
# All of reprotest's variations but user_group, which builds as another user through
# `sudo -h localhost`, and Debian 12's sudo refuses a host ("a remote host may only be
# specified when listing privileges"). The artifacts of both builds, and diffoscope's report where
# they differ, are kept in build/reproducible/NAME/.
# Then, where dist/ holds the release of the same source package (its .dsc the same to the bit),
# the .deb that reprotest built from the .dsc as a build daemon does, with the time from the
# changelog, must be the release's .deb to the bit; --compare does that alone, with the builds
# of an earlier run (CI, which makes the release beside it).
# Runs as root or as a user who may open /dev/fuse, and says so at once otherwise.
# Usage: scripts/reproducible.sh [--compare]   (`make reproducible` runs it)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
out=$PWD/build/reproducible

# compare: reprotest's .deb against the release's, where dist/ holds the same source package.
compare() {
    local dsc built released
    dsc=$(find "$out/source" -name '*.dsc' 2>/dev/null | head -n 1)
    [ -n "$dsc" ] || { echo "make reproducible: no source package in $out/source to compare" >&2; return 1; }
    if ! cmp -s "$dsc" "dist/$(basename "$dsc")"; then
        echo "make reproducible: dist/ holds no release of $(basename "$dsc") to compare with"
        return 0
    fi
    built=$(find "$out/debian/control" -name "$(basename "${dsc%.dsc}")_amd64.deb" | head -n 1)
    released=dist/$(basename "${dsc%.dsc}")_amd64.deb
    if [ -z "$built" ] || ! cmp "$built" "$released"; then
        echo "make reproducible: the release's $(basename "$released") is not the one that" \
            "dpkg-buildpackage makes from its .dsc:" >&2
        sha256sum "$released" ${built:+"$built"} >&2
        return 1
    fi
    echo "make reproducible: dist/'s $(basename "$released") is the one that dpkg-buildpackage makes" \
        "from dist/'s $(basename "$dsc"): sha256 $(sha256sum <"$released" | cut -d' ' -f1)"
}
if [ "${1:-}" = --compare ]; then
    compare
    exit
fi
tests="tests on"
[[ " ${DEB_BUILD_OPTIONS:-} " != *" nocheck "* ]] || tests=nocheck
# The variation of the order of directory entries is a FUSE file system (disorderfs), which root
# mounts anywhere and a user only where /dev/fuse is theirs to open (Debian's default, 0666).
if [ "$(id -u)" -ne 0 ] && ! { [ -r /dev/fuse ] && [ -w /dev/fuse ]; }; then
    echo "make reproducible: reprotest's variation of the order of directory entries needs FUSE," \
        "and $(id -un) cannot open /dev/fuse here: run it as root (sudo), or as root: chmod 0666 /dev/fuse" >&2
    exit 1
fi
scripts/install-deps.sh build windows dist root reproducible

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
rm -rf "$out"
mkdir -p "$out"
dsc=$(scripts/source-package.sh "$out/source")
git clone --quiet --no-hardlinks . "$scratch/clone"
git -C "$scratch/clone" checkout --quiet "$(git rev-parse HEAD)"
# Where the Debian 11 root of the tarball's program is kept, named to the release's builds, as the
# second one has another HOME; made now if need be, outside the variations, and kept as it is
# under them (its age, under the faked clock, would have it made again).
roots=$(dirname "$(scripts/debian-root.sh cached debian11)")

# The control build has half the cores, the second one more (reprotest's num_cpus), and each
# build runs as many jobs as it has cores: dpkg-buildpackage would count them all otherwise.
options=(--verbosity=1 --vary=-user_group "--min-cpus=$(((jobs + 1) / 2))")
# The second build's clock, drawn as reprotest draws it, 180 to 540 days ahead. reprotest's own
# draw takes the newest file of the source as the time of a source that is a .dsc, finds none
# (it looks in the .dsc as in a folder) and takes 1970, and then leaves the clock alone in one
# build of two.
options+=("--vary=time.faketimes+=+$((RANDOM % 361 + 180))days+$((RANDOM % 24))hours")

# reproduce NAME: reprotest's two builds of NAME (above), compared.
reproduce() {
    case $1 in
    debian)
        local jobs='_.str_replace.build_command("dpkg-buildpackage", "dpkg-buildpackage -j$(nproc)")'
        reprotest "${options[@]}" --store-dir="$out/debian" --auto-preset-expr "$jobs" "$dsc" -- null
        ;;
    release)
        (cd "$scratch/clone" && reprotest "${options[@]}" --store-dir="$out/release" \
            -c "SEQUENCE_DEMO_ROOTS=$roots SEQUENCE_DEMO_KEEP_ROOTS=1 scripts/dist.sh --no-test" \
            . 'dist/* build/tarball/build/sequence-demo' -- null)
        ;;
    esac
}

# What a passing run's log shows: the variations of each build, the tests' tallies and skips,
# and reprotest's verdict with the artifacts' SHA-256.
summary() {
    grep -E -e '^INFO:reprotest(\.build)?:(build "|[A-Z_]+ variation)|% tests passed|\(Skipped\)$' \
        -e '^Reproduction|^No differences|^[0-9a-f]{64} '
}

status=0
for name in debian release; do
    LOGGED_FILTER=summary logged "$out/$name.log" reproduce "$name" || status=1
done
if [ "$status" -ne 0 ]; then
    echo "make reproducible: the builds differ or failed; reprotest's logs and diffoscope's" \
        "reports are in $out" >&2
    exit 1
fi
echo "make reproducible: the Debian package ($tests) and the rest of the release are the same to" \
    "the bit under reprotest's variations"
compare
