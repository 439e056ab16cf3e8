#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source package of the commit at HEAD as Debian's build daemons build it, once
# for each architecture named: `dpkg-buildpackage -us -uc -b` in a Debian 12 buildd root of that
# architecture (mmdebstrap's buildd variant with the package's Build-Depends, cached), as an
# unprivileged user, without network and without a terminal. Its tests run there, as in every
# Debian build; then the packaged program's output is compared with the expected bytes. An
# architecture that this machine cannot run runs through qemu-user: Debian's qemu-user-static,
# registered with binfmt_misc (mounted where it is not) with the F flag, so that its emulators
# work inside the root. One summary line for each: tests passed, failed and skipped, each skip
# with its reason, and the output.
# Needs root, and changes the machine: it installs qemu-user-static and binfmt-support and
# registers their handlers.
# Usage: scripts/test-arch.sh ARCH...   (`make test-arch ARCH=s390x`; `make test-arches` names
#   bookworm's nine release architectures; logs in build/test-arch/ARCH/)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh
[ $# -gt 0 ] || { echo "usage: scripts/test-arch.sh ARCH..." >&2; exit 2; }
if [ "$(id -u)" -ne 0 ]; then
    echo "test-arch: needs root, to make the roots, install qemu-user and register it with" \
        "binfmt_misc" >&2
    exit 1
fi
scripts/install-deps.sh build root arch || exit 1
host=$(dpkg --print-architecture)
logs=build/test-arch

# qemu_cpu ARCH: the name of qemu-user's emulator of a Debian architecture; none where this
# machine runs it itself.
qemu_cpu() {
    case $1 in
    "$host") ;;
    i386) [ "$host" = amd64 ] || echo i386 ;;
    amd64) echo x86_64 ;;
    arm64) echo aarch64 ;;
    armel | armhf) echo arm ;;
    ppc64el) echo ppc64le ;;
    *) echo "$1" ;;
    esac
}

# binfmt CPU: qemu's emulator of CPU registered with binfmt_misc, with the F flag (the kernel
# opens the emulator when it is registered, so that it needs no path inside the root).
binfmt() {
    local entry=/proc/sys/fs/binfmt_misc/qemu-$1
    if [ ! -e /proc/sys/fs/binfmt_misc/status ]; then
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || {
            echo "test-arch: binfmt_misc is not mounted, and mounting it failed" >&2
            return 1
        }
    fi
    [ -e "$entry" ] || update-binfmts --enable "qemu-$1" || return 1
    grep -q '^enabled$' "$entry" || echo 1 >"$entry"
    if ! grep -q '^flags:.*F' "$entry"; then
        echo "test-arch: qemu-$1 is registered with binfmt_misc without the F flag, so its" \
            "emulator cannot run in a root; $(grep '^interpreter' "$entry")" >&2
        return 1
    fi
}

# The source package, from the source archive of HEAD, as make dist makes it.
source_package() {
    local version top
    debian_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version) || return 1
    version=${debian_version%-*}
    top=sequence-demo-$version
    sources=$logs/source
    rm -rf "$sources"
    mkdir -p "$sources"
    SOURCE_DATE_EPOCH=$(python3 scripts/release_time.py) &&
        SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH python3 scripts/source_archive.py \
            "$sources/sequence-demo_$version.orig.tar.gz" "$top" HEAD &&
        tar -x -C "$sources" -f "$sources/sequence-demo_$version.orig.tar.gz" &&
        cp -R "$sources/$top/packaging/debian" "$sources/$top/debian" &&
        (cd "$sources" && dpkg-source --build "$top" >/dev/null) &&
        rm -rf "${sources:?}/$top"
}

# one ARCH: the root, the build and its tests, the output; into $logs/ARCH/, summed up in
# $logs/ARCH/summary.
one() {
    local arch=$1 cpu dir root began root_time build_time status=0
    dir=$logs/$arch
    rm -rf "$dir"
    mkdir -p "$dir/build"
    cpu=$(qemu_cpu "$arch")
    began=$SECONDS
    root=$(scripts/debian-root.sh cached --arch "$arch" buildd "$sources"/*.dsc 2>"$dir/root.log") || { cat "$dir/root.log"; echo "$arch: no root" >"$dir/summary"; return 1; }
    root_time="$((SECONDS - began)) s"
    [ $((SECONDS - began)) -gt 1 ] || root_time=cached
    cp "$sources"/* "$dir/build/"
    chown -R 65534:65534 "$dir/build"
    # As nobody, in a session of its own with no terminal, without network.
    began=$SECONDS
    scripts/debian-root.sh run --no-network --bind "$(pwd -P)/$dir/build:/build" "$root" \
        setsid --wait env HOME=/build TMPDIR=/build LC_ALL=C.UTF-8 \
        DEB_BUILD_OPTIONS="noautodbgsym parallel=$parallel" \
        setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '
            cd /build && dpkg-source --extract ./*.dsc source >/dev/null && cd source &&
            dpkg-buildpackage -us -uc -b && cd .. && dpkg-deb --extract ./*.deb package &&
            package/usr/bin/sequence-demo </dev/null >output' \
        </dev/null >"$dir/build.log" 2>&1 || status=$?
    build_time=$((SECONDS - began))
    local tally passed="?" failing="?" skipped=0 total output
    tally=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' \
        "$dir/build.log" | tail -n 1)
    if [ -n "$tally" ]; then
        read -r failing total <<<"$tally"
        skipped=$(sed -n '/The following tests did not run:/,/^$/p' "$dir/build.log" | grep -c '(Skipped)$')
        passed=$((total - failing - skipped))
    fi
    # debhelper runs ctest with --verbose, so the log has what each test said.
    skipped_tests "$dir/build.log" | sed "s/^/$arch: /" >"$dir/skips"
    local reasons
    reasons=$(sed 's/^[^:]*: skipped [^:]*: //' "$dir/skips" | sort | uniq -c |
        awk '{ count = $1; sub(/^ *[0-9]+ /, ""); printf "%s%d: %s", (NR > 1 ? "; " : ""), count, $0 }')
    if [ ! -f "$dir/build/output" ]; then
        output="no output"
    elif cmp -s "$dir/build/output" "$expected"; then
        output="output identical ($(wc -c <"$dir/build/output") bytes)"
    else
        output="output DIFFERS ($(wc -c <"$dir/build/output") bytes, $(wc -c <"$expected") expected)"
        status=1
    fi
    echo "$arch${cpu:+ (qemu-$cpu)}: passed $passed, failed $failing, skipped $skipped${reasons:+ ($reasons)};" \
        "$output;" \
        "root $root_time, build $build_time s$( [ "$status" -eq 0 ] || echo ", exit $status")" >"$dir/summary"
    [ "$status" -eq 0 ] && [ "$failing" = 0 ] && [ "$passed" != 0 ]
}

# show ARCH: one ARCH, then its skips and summary line, and the end of its log where it failed.
show() {
    local status=0
    one "$1" || status=$?
    if [ "$status" -ne 0 ] && [ -f "$logs/$1/build.log" ]; then
        tail -n 60 "$logs/$1/build.log"
    fi
    cat "$logs/$1/skips" 2>/dev/null
    cat "$logs/$1/summary" 2>/dev/null
    return $status
}

mkdir -p "$logs"
[ -n "$(git status --porcelain --untracked-files=no)" ] &&
    echo "test-arch: the tree has uncommitted changes; this builds HEAD without them" >&2
expected=$logs/expected-output
program=$(expected_output build/expected-output-test-arch) && "$program" >"$expected" || exit 1
source_package || { echo "test-arch: the source package could not be made" >&2; exit 1; }
# The emulators, registered before any build starts (armel and armhf share one).
for arch; do
    cpu=$(qemu_cpu "$arch")
    [ -z "$cpu" ] || binfmt "$cpu" || exit 1
done
# The cores shared among the builds that run side by side.
parallel=$(((jobs + $# - 1) / $#))
if together show "$@"; then
    echo "make test-arch: $* passed"
else
    echo "make test-arch: FAILED: ${failed[*]}"
    exit 1
fi
