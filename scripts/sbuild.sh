#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a Debian source package with sbuild, the one way the project runs it, as Debian's build
# daemons do: in sbuild's unshare mode, from a tarball of mmdebstrap's buildd variant of the suite
# asked for (scripts/debian-root.sh's buildd task, made once and kept while fresh), sbuild
# installing the Build-Depends from this machine's mirror and building as its own user without
# network, whether it runs as root or as a user.
# An architecture that this machine cannot run runs under qemu-user: Debian's qemu-user-static,
# whose binfmt_misc entries have the F flag, so that its emulators work inside the roots; root
# enables an entry that is not yet, and anyone else is told to.
# A build with the tests then cleans its tree with debian/rules clean, and builds its source package
# again from it, as a developer who builds twice in a row does.
# Then the tools asked for judge what sbuild built: piuparts (install, purge, and the upgrade from the
# version in the archive, or from an earlier package given, which a local repository then offers;
# in a minimal root of the suite; root only) and autopkgtest (the package's DEP-8 tests, in a root
# of the build's tarball through autopkgtest's unshare runner). sbuild is told to fail where any
# of them does, and its exit status is the verdict; the one thing judged here is what sbuild takes
# for a pass, autopkgtest finding no tests. Ends with one line: the tests passed, failed and
# skipped (each skip with its reason), each tool's verdict and the time.
# Root is needed for piuparts, for an emulator's entry that is not enabled, and for a MIPS root;
# the script says so before it does anything else.
# Usage: scripts/sbuild.sh [OPTION...] DSC OUT   (OUT: a new or empty folder, which gets the
#   packages, the .changes, the .buildinfo and sbuild's .build log)
#   --suite SUITE      build in a root of SUITE (default: bookworm; trixie, sid)
#   --arch ARCH        build on ARCH (default: this machine's)
#   --host ARCH        cross-build for ARCH on this machine (sbuild's profiles: cross, nocheck)
#   --nocheck          without the package's tests (the nocheck option and profile)
#   --run-autopkgtest, --run-piuparts
#   --previous DEB     an earlier version's package, which piuparts upgrades from
#   --jobs N           the build's jobs (default: lib.sh's job count)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

die() {
    echo "sbuild.sh: $*" >&2
    exit 1
}

# joined ITEM...: the items, separated by commas.
joined() {
    local IFS=$'\x1f' all
    all="$*"
    echo "${all//$'\x1f'/, }"
}

suite=bookworm arch='' host='' nocheck=false autopkgtest=false piuparts=false previous=''
while [ $# -gt 0 ]; do
    case $1 in
    --suite) suite=${2:?--suite takes a suite} && shift 2 ;;
    --arch) arch=${2:?--arch takes an architecture} && shift 2 ;;
    --host) host=${2:?--host takes an architecture} && shift 2 ;;
    --nocheck) nocheck=true && shift ;;
    --run-autopkgtest) autopkgtest=true && shift ;;
    --run-piuparts) piuparts=true && shift ;;
    --previous) previous=$(readlink -f "${2:?--previous takes a package}") && shift 2 ;;
    --jobs) jobs=${2:?--jobs takes a number} && shift 2 ;;
    -*) die "unknown option $1" ;;
    *) break ;;
    esac
done
[ $# -eq 2 ] || die "usage: scripts/sbuild.sh [--suite SUITE] [--arch ARCH] [--host ARCH] [--nocheck]" \
    "[--run-autopkgtest] [--run-piuparts [--previous DEB]] [--jobs N] DSC OUT"
[ -f "$1" ] || die "no source package $1"
dsc=$(readlink -f "$1")
native=$(dpkg --print-architecture)
[ -z "$arch" ] || [ -z "$host" ] || die "--arch and --host exclude each other: a cross build runs on this machine"
built=${arch:-$native}
tested=${host:-$built}

# qemu_cpu ARCH: the name of qemu-user's emulator of a Debian architecture; none where this
# machine runs it itself.
qemu_cpu() {
    case $1 in
    "$native") ;;
    i386) [ "$native" = amd64 ] || echo i386 ;;
    amd64) echo x86_64 ;;
    arm64) echo aarch64 ;;
    armel | armhf) echo arm ;;
    ppc64el) echo ppc64le ;;
    *) echo "$1" ;;
    esac
}

# The emulators of the architecture tested and of the one built on, where this machine needs one.
cpu=$(qemu_cpu "$tested")
build_cpu=$(qemu_cpu "$built")
emulators=$(printf '%s\n' "$cpu" "$build_cpu" | sed '/^$/d' | sort -u)

# What needs root, said before anything is done.
if [ "$(id -u)" -ne 0 ]; then
    ! $piuparts || die "piuparts needs root, to make its chroots: run this as root (sudo)"
    case " $cpu $build_cpu " in
    *" mips"*) die "building or testing in a $tested root under qemu-user needs root here" \
        "(scripts/without-audit.py says why): run this as root (sudo)" ;;
    esac
    for emulator in $emulators; do
        grep -qs '^enabled$' "/proc/sys/fs/binfmt_misc/qemu-$emulator" ||
            die "running $tested needs qemu-$emulator enabled in binfmt_misc, which needs root; as root:" \
                "apt-get install qemu-user-static && update-binfmts --enable qemu-$emulator"
    done
    for file in /etc/subuid /etc/subgid; do
        grep -qs "^$(id -un):" "$file" || die "the unshare mode needs a line for $(id -un) in $file; as" \
            "root: usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $(id -un)"
    done
fi
mkdir -p "$2" || die "cannot make $2"
out=$(cd "$2" && pwd)
[ -z "$(ls -A "$out")" ] || die "$out is not empty"

# binfmt CPU: qemu's emulator of CPU enabled in binfmt_misc (mounted where it is not). Debian's
# entries have the F flag: the kernel opens the emulator when it is registered, so that it needs
# no path inside a root. An entry without it was registered by something else, and is refused.
binfmt() {
    local entry=/proc/sys/fs/binfmt_misc/qemu-$1
    if [ "$(id -u)" -eq 0 ]; then
        [ -e /proc/sys/fs/binfmt_misc/status ] ||
            mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc ||
            die "binfmt_misc is not mounted, and mounting it failed"
        grep -qs '^enabled$' "$entry" || update-binfmts --enable "qemu-$1" ||
            die "cannot enable qemu-$1 in binfmt_misc"
    fi
    grep -q '^flags:.*F' "$entry" ||
        die "qemu-$1 is registered in binfmt_misc without the F flag, which Debian's qemu-user-static" \
            "sets; its emulator would not be found inside a root"
}

# Root's subordinate ids, which the unshare mode maps the root's users to, where a new machine has
# none: 65536 of each, after every range already given.
subordinate_ids() {
    local file start
    [ "$(id -u)" -eq 0 ] || return 0
    for file in /etc/subuid /etc/subgid; do
        grep -qs "^root:" "$file" && continue
        start=$(awk -F: '$2 + $3 > end { end = $2 + $3 } END { print (end > 100000 ? end : 100000) }' \
            "$file" 2>/dev/null || echo 100000)
        echo "root:$start:65536" >>"$file"
        echo "sbuild.sh: added root:$start:65536 to $file" >&2
    done
}

# A MIPS root under qemu-user runs on a kernel that looks as if it had no audit, else runuser fails
# there (scripts/without-audit.py says why).
without_audit=()
case " $cpu $build_cpu " in
*" mips"*) without_audit=(/usr/bin/python3 "$here/without-audit.py") ;;
esac
tasks=(sbuild)
[ -z "$emulators" ] || tasks+=(arch)
"$here/install-deps.sh" "${tasks[@]}" >&2
# One at a time, as builds side by side may add the same ids or enable the same emulator (armel's
# and armhf's). The lock is a file that anyone may read, whoever made it first: flock takes a
# file open for reading.
lock=${TMPDIR:-/tmp}/sequence-demo-sbuild.lock
[ -e "$lock" ] || (umask 0 && : >>"$lock")
exec 8<"$lock"
flock 8
subordinate_ids
for emulator in $emulators; do
    binfmt "$emulator"
done
flock -u 8
tarball=$("$here/debian-root.sh" tarball --arch "$built" --suite "$suite" buildd)
test_tarball=$tarball
[ "$tested" = "$built" ] ||
    test_tarball=$("$here/debian-root.sh" tarball --arch "$tested" --suite "$suite" buildd)

# The distribution that the changelog names, which the .changes then names too (the root is the
# suite's whatever it says).
distribution=$(tar -xOJf "${dsc%.dsc}.debian.tar.xz" debian/changelog | dpkg-parsechangelog -l - -S Distribution) ||
    die "no changelog in ${dsc%.dsc}.debian.tar.xz"
options=(--chroot-mode=unshare "--chroot=$tarball" "--dist=$distribution" --no-source
    "--build-dir=$out" "--jobs=$jobs")
build_options=noautodbgsym
if [ -n "$host" ]; then
    options+=("--build=$built" "--host=$host")
    build_options+=" nocheck"
else
    options+=("--arch=$built")
    if $nocheck; then
        options+=(--profiles=nocheck)
        build_options+=" nocheck"
    else
        # Built twice in a row, as a developer does: once the tests have run, debian/rules clean
        # must leave the tree from which its source package builds again, with nothing left over.
        # Without PYTHONDONTWRITEBYTECODE, which a build daemon does not set either.
        options+=("--finished-build-commands=cd %SBUILD_PKGBUILD_DIR && env -u PYTHONDONTWRITEBYTECODE
            debian/rules clean && mkdir ../again && cd ../again && ln -s ../*.orig.tar.gz . &&
            env -u PYTHONDONTWRITEBYTECODE dpkg-source --build %SBUILD_PKGBUILD_DIR && cd .. && rm -rf again")
    fi
fi
# lintian judges the release apart, in its newest version (scripts/dist.sh).
options+=(--no-run-lintian)
if $autopkgtest; then
    # Without sudo: the unshare runner needs no root.
    options+=(--run-autopkgtest --autopkgtest-root-arg= --autopkgtest-opt=--apt-upgrade
        --autopkgtest-opt=-- --autopkgtest-opt=unshare "--autopkgtest-opt=--arch=$tested"
        "--autopkgtest-opt=--release=$suite" "--autopkgtest-opt=--tarball=$test_tarball")
else
    options+=(--no-run-autopkgtest)
fi
if ! $piuparts; then
    options+=(--no-run-piuparts)
else
    # As root already: without sudo, but with the PATH that piuparts' own commands need.
    options+=(--run-piuparts --piuparts-root-arg=env
        --piuparts-root-arg=PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
    mapfile -t piuparts_options < <(piuparts_options "$suite" "$tested")
    [ ${#piuparts_options[@]} -gt 0 ] || die "no piuparts root of $suite for $tested"
    options+=("${piuparts_options[@]/#/--piuparts-opt=}")
    if [ -n "$previous" ]; then
        # A repository of the earlier package alone, seen at the same path inside piuparts' root.
        repository=$out/previous
        mkdir "$repository"
        cp "$previous" "$repository/"
        (cd "$repository" && dpkg-scanpackages . /dev/null >Packages 2>/dev/null) ||
            die "cannot make a repository of $previous"
        options+=("--piuparts-opt=--bindmount=$repository"
            "--piuparts-opt=--extra-repo=deb [trusted=yes] file://$repository ./")
    fi
fi

# sbuild fails where a tool that it runs fails. As root, the build runs as sbuild's own user in
# the root, as for anyone else, rather than as root.
config=$(mktemp)
trap 'rm -f "$config"' EXIT
cat >"$config" <<'CONFIG'
$piuparts_require_success = 1;
$autopkgtest_require_success = 1;
CONFIG
[ "$(id -u)" -ne 0 ] || echo "\$build_user = 'sbuild';" >>"$config"
began=$SECONDS
status=0
(cd "$out" && SBUILD_CONFIG=$config DEB_BUILD_OPTIONS="$build_options" "${without_audit[@]}" sbuild \
    "${options[@]}" "$dsc") \
    </dev/null >"$out/sbuild.out" 2>&1 || status=$?
seconds=$((SECONDS - began))
log=$(find "$out" -maxdepth 1 -name '*.build' -type l | head -n 1)
[ -n "$log" ] || log=$(find "$out" -maxdepth 1 -name '*.build' | head -n 1)
[ -n "$log" ] || log=$out/sbuild.out

# The summary's verdict of each tool that ran, for the line.
verdict() {
    sed -n "s/^$1: //p" "$log" | tail -n 1
}
problems=()
stage=$(verdict Fail-Stage)
[ "$status" -eq 0 ] || problems+=("sbuild exited $status ($(verdict Status)${stage:+ at $stage})")
verdicts=()
for tool in Piuparts Autopkgtest; do
    run_tool=${tool,,}
    ${!run_tool} || continue
    said=$(verdict "$tool")
    verdicts+=("${run_tool} ${said:-not run}")
done
# A package with DEP-8 tests of its own, which autopkgtest did not find, passes in sbuild's eyes.
! $autopkgtest || [ "$(verdict Autopkgtest)" != "no tests" ] || problems+=("autopkgtest found no tests")

# The tests: ctest's tally (debhelper runs it verbose, so the log says why each skip skipped).
tests="no tests"
if read -r passed failing skipped _ < <(ctest_tally "$log"); then
    skips=$(skipped_tests "$log")
    [ -z "$skips" ] || sed "s/^/$tested: /" <<<"$skips"
    reasons=$(sed 's/^skipped [^:]*: //' <<<"$skips" | sed '/^$/d' | sort | uniq -c |
        awk '{ count = $1; sub(/^ *[0-9]+ /, ""); printf "%s%d: %s", (NR > 1 ? "; " : ""), count, $0 }')
    tests="passed $passed, failed $failing, skipped $skipped${reasons:+ ($reasons)}"
elif ! $nocheck && [ -z "$host" ] && [ "$status" -eq 0 ]; then
    problems+=("no tests ran")
fi

where="$built $suite"
[ -z "$host" ] || where="$host $suite (cross, on $built)"
[ -z "$cpu" ] || where+=" (qemu-$cpu)"
line="$where: $tests${verdicts[*]:+; $(joined "${verdicts[@]}")}; $seconds s"
if [ ${#problems[@]} -gt 0 ]; then
    tail -n 80 "$log"
    echo "$line; FAILED: $(joined "${problems[@]}") (log: $log)"
    exit 1
fi
echo "$line"
