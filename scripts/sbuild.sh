#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds a Debian source package with sbuild, the one way the project runs it, as Debian's build
# daemons do: in sbuild's unshare mode, from a Debian 12 tarball of mmdebstrap's buildd variant
# (scripts/debian-root.sh's buildd task, made once and cached), sbuild installing the
# Build-Depends from this machine's mirror and building as its own user without network, whether
# it runs as root or as a user.
# An architecture that this machine cannot run runs under qemu-user (Debian's qemu-user-static,
# registered with binfmt_misc with the F flag, so that its emulators work inside the roots).
# Then the packaged program runs in the root, its output compared with the expected bytes, and
# the tools asked for judge what sbuild built: lintian (pedantic, experimental; an error or a
# warning that no override covers fails), autopkgtest (the package's DEP-8 tests, in a root of the
# same tarball through autopkgtest's unshare runner) and piuparts (install, purge, and the upgrade
# from the version in the archive, or from an earlier package given, which a local repository then
# offers; in a minimal Debian 12 root; root only).
# sbuild exits 0 however those end; its log's summary says how, and any that did not pass fails
# here. Ends with one line: the tests passed, failed and skipped (each skip with its reason), the
# program's output, each tool's verdict and the time.
# Usage: scripts/sbuild.sh [OPTION...] DSC OUT   (OUT: a new or empty folder, which gets the
#   packages, the .changes, the .buildinfo and sbuild's .build log)
#   --arch ARCH        build on ARCH (default: this machine's)
#   --host ARCH        cross-build for ARCH on this machine (sbuild's profiles: cross, nocheck)
#   --nocheck          without the package's tests (the nocheck option and profile)
#   --expect FILE      the bytes that the packaged program must print (else only its status counts)
#   --run-lintian, --run-autopkgtest, --run-piuparts
#   --previous DEB     an earlier version's package, which piuparts upgrades from
#   --jobs N           the build's jobs (default: lib.sh's job count)
set -uo pipefail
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

arch='' host='' nocheck=false expect='' lintian=false autopkgtest=false piuparts=false previous=''
while [ $# -gt 0 ]; do
    case $1 in
    --arch) arch=${2:?--arch takes an architecture} && shift 2 ;;
    --host) host=${2:?--host takes an architecture} && shift 2 ;;
    --nocheck) nocheck=true && shift ;;
    --expect) expect=$(readlink -f "${2:?--expect takes a file}") && shift 2 ;;
    --run-lintian) lintian=true && shift ;;
    --run-autopkgtest) autopkgtest=true && shift ;;
    --run-piuparts) piuparts=true && shift ;;
    --previous) previous=$(readlink -f "${2:?--previous takes a package}") && shift 2 ;;
    --jobs) jobs=${2:?--jobs takes a number} && shift 2 ;;
    -*) die "unknown option $1" ;;
    *) break ;;
    esac
done
[ $# -eq 2 ] || die "usage: scripts/sbuild.sh [--arch ARCH] [--host ARCH] [--nocheck] [--expect FILE]" \
    "[--run-lintian] [--run-autopkgtest] [--run-piuparts [--previous DEB]] [--jobs N] DSC OUT"
[ -f "$1" ] || die "no source package $1"
dsc=$(readlink -f "$1")
mkdir -p "$2" || die "cannot make $2"
out=$(cd "$2" && pwd)
[ -z "$(ls -A "$out")" ] || die "$out is not empty"
native=$(dpkg --print-architecture)
[ -z "$arch" ] || [ -z "$host" ] || die "--arch and --host exclude each other: a cross build runs on this machine"
built=${arch:-$native}
tested=${host:-$built}
if $piuparts && [ "$(id -u)" -ne 0 ]; then
    die "piuparts needs root, to make its chroots"
fi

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

# binfmt CPU: qemu's emulator of CPU registered with binfmt_misc (mounted where it is not), with the
# F flag: the kernel opens the emulator when it is registered, so that it needs no path inside a
# root. An entry registered without it is registered again with it.
binfmt() {
    local name=qemu-$1 entry=/proc/sys/fs/binfmt_misc/qemu-$1 flags
    [ "$(id -u)" -eq 0 ] || {
        [ -e "$entry" ] && grep -q '^flags:.*F' "$entry" && return 0
        die "running $tested needs qemu-$1 registered with binfmt_misc with the F flag, which needs root"
    }
    if [ ! -e /proc/sys/fs/binfmt_misc/status ]; then
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc ||
            die "binfmt_misc is not mounted, and mounting it failed"
    fi
    [ -e "$entry" ] || update-binfmts --enable "$name" || die "cannot register $name with binfmt_misc"
    grep -q '^enabled$' "$entry" || echo 1 >"$entry"
    grep -q '^flags:.*F' "$entry" && return 0
    # The kernel shows magic and mask in hex, and takes them again as \x escapes.
    local interpreter offset magic mask
    interpreter=$(sed -n 's/^interpreter //p' "$entry")
    flags=$(sed -n 's/^flags: //p' "$entry")
    offset=$(sed -n 's/^offset //p' "$entry")
    magic=$(sed -n 's/^magic //p' "$entry" | sed 's/../\\x&/g')
    mask=$(sed -n 's/^mask //p' "$entry" | sed 's/../\\x&/g')
    echo -1 >"$entry"
    printf ':%s:M:%s:%s:%s:%s:%sF\n' "$name" "$offset" "$magic" "$mask" "$interpreter" "$flags" \
        >/proc/sys/fs/binfmt_misc/register || die "cannot register $name again with the F flag"
    echo "sbuild.sh: $name registered again with binfmt_misc, with the F flag" >&2
}

# Root's subordinate ids, which the unshare mode maps the root's users to, where a new machine has
# none: 65536 of each, after every range already given.
subordinate_ids() {
    local user file start
    user=$(id -un)
    for file in /etc/subuid /etc/subgid; do
        grep -q "^$user:" "$file" 2>/dev/null && continue
        [ "$(id -u)" -eq 0 ] || die "the unshare mode needs a line for $user in $file; as root:" \
            "usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $user"
        start=$(awk -F: '$2 + $3 > end { end = $2 + $3 } END { print (end > 100000 ? end : 100000) }' \
            "$file" 2>/dev/null || echo 100000)
        echo "$user:$start:65536" >>"$file"
        echo "sbuild.sh: added $user:$start:65536 to $file" >&2
    done
}

# The emulators of the architecture tested and of the one built on, where this machine needs one.
cpu=$(qemu_cpu "$tested")
build_cpu=$(qemu_cpu "$built")
# A MIPS root under qemu-user runs on a kernel that looks as if it had no audit, else runuser fails
# there (scripts/without-audit.py says why).
without_audit=()
case " $cpu $build_cpu " in
*" mips"*)
    [ "$(id -u)" -eq 0 ] || die "building or testing in a $tested root under qemu-user needs root" \
        "here (scripts/without-audit.py says why)"
    without_audit=(/usr/bin/python3 "$here/without-audit.py")
    ;;
esac
tasks=(sbuild)
[ -z "$cpu$build_cpu" ] || tasks+=(arch)
"$here/install-deps.sh" "${tasks[@]}" >&2 || exit 1
# One at a time, as builds side by side may register the same emulator (armel's and armhf's).
exec 8>"${TMPDIR:-/tmp}/sequence-demo-sbuild.lock"
flock 8
subordinate_ids
[ -z "$cpu" ] || binfmt "$cpu"
[ -z "$build_cpu" ] || binfmt "$build_cpu"
flock -u 8
tarball=$("$here/debian-root.sh" tarball --arch "$built" buildd) || die "no buildd tarball for $built"
test_tarball=$tarball
[ "$tested" = "$built" ] || test_tarball=$("$here/debian-root.sh" tarball --arch "$tested" buildd) ||
    die "no buildd tarball for $tested"

# The distribution that the changelog names, which the .changes then names too (the root is
# Debian 12's whatever it says).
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
    fi
fi
# The packaged program, run in the root once the build has ended (under qemu-user where foreign):
# its status and what it printed, into the log.
options+=("--finished-build-commands=cd '%SBUILD_BUILD_DIR' && dpkg-deb -x ./sequence-demo_*.deb packaged &&
    { packaged/usr/bin/sequence-demo </dev/null >packaged/output; echo \"packaged program: status \$?\"; } &&
    od -An -v -tx1 packaged/output | sed 's/^/packaged output:/'; rm -rf packaged")
if $lintian; then
    options+=(--run-lintian --lintian-opt=--pedantic --lintian-opt=--display-info
        --lintian-opt=--display-experimental '--lintian-opt=--fail-on=error,warning')
else
    options+=(--no-run-lintian)
fi
if $autopkgtest; then
    # Without sudo: the unshare runner needs no root.
    options+=(--run-autopkgtest --autopkgtest-root-arg= --autopkgtest-opt=--apt-upgrade
        --autopkgtest-opt=-- --autopkgtest-opt=unshare "--autopkgtest-opt=--arch=$tested"
        --autopkgtest-opt=--release=bookworm "--autopkgtest-opt=--tarball=$test_tarball")
else
    options+=(--no-run-autopkgtest)
fi
if ! $piuparts; then
    options+=(--no-run-piuparts)
else
    base=$("$here/debian-root.sh" tarball --arch "$tested" base) || die "no base tarball for $tested"
    mirror=$("$here/debian-root.sh" sources bookworm | sed -n 's/^URIs: *\([^ ]*\).*/\1/p' | head -n 1)
    # As root already: without sudo, but with the PATH that piuparts' own commands need.
    options+=(--run-piuparts --piuparts-root-arg=env
        --piuparts-root-arg=PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
        "--piuparts-opt=--basetgz=$base" --piuparts-opt=--distribution=bookworm
        "--piuparts-opt=--arch=$tested" "--piuparts-opt=--mirror=$mirror main")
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

# The build runs as sbuild's own user in the root, not as root where sbuild is run as root.
config=$(mktemp)
trap 'rm -f "$config"' EXIT
echo "\$build_user = 'sbuild';" >"$config"
began=$SECONDS
status=0
(cd "$out" && SBUILD_CONFIG=$config DEB_BUILD_OPTIONS="$build_options" "${without_audit[@]}" sbuild \
    "${options[@]}" "$dsc") \
    </dev/null >"$out/sbuild.out" 2>&1 || status=$?
seconds=$((SECONDS - began))
log=$(find "$out" -maxdepth 1 -name '*.build' -type l | head -n 1)
[ -n "$log" ] || log=$(find "$out" -maxdepth 1 -name '*.build' | head -n 1)
[ -n "$log" ] || log=$out/sbuild.out

# The summary's verdict of each stage: Status, then those of the tools that ran.
verdict() {
    sed -n "s/^$1: //p" "$log" | tail -n 1
}
problems=()
[ "$status" -eq 0 ] || problems+=("sbuild exited $status")
build_status=$(verdict Status)
[ "$build_status" = successful ] || problems+=("the build ${build_status:-did not end}")
verdicts=()
for tool in Lintian Autopkgtest Piuparts; do
    run_tool=${tool,,}
    ${!run_tool} || continue
    said=$(verdict "$tool")
    verdicts+=("${run_tool} ${said:-not run}")
    case $tool:$said in
    Lintian:pass | Lintian:info | Autopkgtest:pass | Piuparts:pass) ;;
    *) problems+=("$run_tool ${said:-did not run}") ;;
    esac
done

# The packaged program's output, as the log has it in hex.
program_status=$(sed -n 's/^packaged program: status //p' "$log" | tail -n 1)
# hex_bytes: od's hex on standard input, a byte a line.
hex_bytes() {
    tr -s ' ' '\n' | sed '/^$/d'
}
sed -n 's/^packaged output://p' "$log" | hex_bytes >"$out/output.hex"
bytes=$(wc -l <"$out/output.hex")
if [ -z "$program_status" ]; then
    output="no output"
    problems+=("the packaged program did not run")
elif [ "$program_status" != 0 ]; then
    output="program exited $program_status"
    problems+=("the packaged program exited $program_status")
elif [ -z "$expect" ]; then
    output="output $bytes bytes"
elif od -An -v -tx1 "$expect" | hex_bytes | cmp -s "$out/output.hex" -; then
    output="output identical ($bytes bytes)"
else
    output="output DIFFERS ($bytes bytes, $(wc -c <"$expect") expected)"
    problems+=("the packaged program's output differs")
fi

# The tests: ctest's tally (debhelper runs it verbose, so the log says why each skip skipped).
tests="no tests"
if read -r passed failing skipped _ < <(ctest_tally "$log"); then
    skips=$(skipped_tests "$log")
    [ -z "$skips" ] || sed "s/^/$tested: /" <<<"$skips"
    reasons=$(sed 's/^skipped [^:]*: //' <<<"$skips" | sed '/^$/d' | sort | uniq -c |
        awk '{ count = $1; sub(/^ *[0-9]+ /, ""); printf "%s%d: %s", (NR > 1 ? "; " : ""), count, $0 }')
    tests="passed $passed, failed $failing, skipped $skipped${reasons:+ ($reasons)}"
elif ! $nocheck && [ -z "$host" ]; then
    problems+=("no tests ran")
fi

where=$built
[ -z "$host" ] || where="$host (cross, on $built)"
[ -z "$cpu" ] || where+=" (qemu-$cpu)"
line="$where: $tests; $output${verdicts[*]:+; $(joined "${verdicts[@]}")}; $seconds s"
if [ ${#problems[@]} -gt 0 ]; then
    tail -n 80 "$log"
    echo "$line; FAILED: $(joined "${problems[@]}") (log: $log)"
    exit 1
fi
echo "$line"
