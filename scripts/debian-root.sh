#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the minimal Debian roots (mmdebstrap's minbase) that the project's tasks build and test
# in, as folders or as tarballs, and runs commands in them. Each task's root, its suite and its
# packages, is named here and nowhere else:
#   newcomer     Debian 12 with only make and git: a new machine, on which `make` installs the rest
#   packager     Debian 11 with only cmake, ninja-build, g++ and libgtest-dev: a packager's build
#                root (no git, python3, strace or man-db) of the oldest CMake that the project
#                takes, 3.18, and g++ 10
#   debian11     Debian 11 with g++ 10, CMake 3.18 (the oldest that the project takes),
#                ninja-build, python3 and libgtest-dev: the tarball's program is built here
#   buildd       mmdebstrap's buildd variant (build-essential) of the suite named (Debian 12
#                unless told): the tarball that sbuild builds in, installing the Build-Depends
#                itself (scripts/sbuild.sh), and that autopkgtest tests in
#   base         the suite named (Debian 12 unless told) with nothing added: the tarball that
#                piuparts installs the package in
#   lintian      unstable with lintian: the newest lintian, which judges the release
# A new task is a case of `task` below. The packages come from the mirror that this machine's
# apt uses (its sources, with the suite changed), so no mirror is named here. As root the root
# is made directly; anyone else makes it in mmdebstrap's unshare mode (which needs subordinate
# ids in /etc/subuid and /etc/subgid) and gets it as files of their own.
# A kept root is made again where it is older than the newest Release file of its suites on the
# mirror, or older than 30 days, so that nothing built in it depends on how long ago it was made;
# SEQUENCE_DEMO_KEEP_ROOTS=1 keeps them as they are (under a faked clock, which makes them look old).
#
# Usage:
#   debian-root.sh cached TASK          prints the path of TASK's root, made once and kept in
#                                       $SEQUENCE_DEMO_ROOTS (default ~/.cache/sequence-demo/roots);
#                                       a command that changes the root works in a copy
#   debian-root.sh tarball TASK         prints the path of TASK's root as a .tar.gz, made once
#                                       and kept beside the cached roots
#   debian-root.sh sources SUITE        prints the apt sources (deb822) that the roots of SUITE
#                                       get: this machine's, with the suite changed
#   debian-root.sh run [OPTION...] DIR COMMAND...
#                                       runs COMMAND in the root, with a /proc and a /dev/pts of its
#                                       own (through unshare, which makes the namespaces, the /proc
#                                       and the root; what it cannot do is done here: the /dev/pts,
#                                       a user's root's device files, the paths bound); options:
#       --no-network          no network but loopback (unshare -n)
#       --bind PATH[:INSIDE]  PATH of this machine seen at INSIDE (default: the same path)
#   debian-root.sh remove DIR           removes a root made here, never crossing into a file
#                                       system mounted inside it
#   debian-root.sh clean                removes every kept root (`make clean-roots`)
# TASK is one of the names above. Before TASK, `--arch ARCH` asks for a root of Debian's
# architecture ARCH (default: this machine's), and `--suite SUITE` for the buildd or base task
# of another suite (trixie, sid); a foreign architecture runs through qemu-user, which
# binfmt_misc must name. Both go into the key under which `cached` and `tarball` keep the root.
set -euo pipefail
script=$(readlink -f "$0")

die() {
    echo "debian-root: $*" >&2
    exit 1
}

# The Debian entries of apt's own sources, in deb822 form, with the suite of this machine
# (bookworm, bookworm-updates, bookworm-security) changed to SUITE's. Unstable has neither updates
# nor security suites.
sources_for() {
    local suite=$1 codename file
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:?}")
    {
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$file" ] || continue
            awk -v codename="$codename" '$1 == "deb" {
                    i = 2; if ($i ~ /^\[/) while ($i !~ /\]$/) i++; if ($2 ~ /^\[/) i++
                    if ($(i + 1) !~ "^" codename "(-|$)") next
                    components = $(i + 2); for (j = i + 3; j <= NF; j++) components = components " " $j
                    printf "Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\n\n", $i, $(i + 1), components
                }' "$file"
        done
        for file in /etc/apt/sources.list.d/*.sources; do
            [ -f "$file" ] || continue
            # Stanzas whose suites are this machine's, without comments or Signed-By (the root
            # has Debian's keyring of its own).
            awk -v codename="$codename" -v RS= '{
                    keep = 0; out = ""
                    n = split($0, lines, "\n")
                    for (k = 1; k <= n; k++) {
                        line = lines[k]
                        if (line ~ /^#/ || line ~ /^Signed-By:/) continue
                        if (line ~ /^Suites:/ && line ~ "[ \t]" codename "(-[a-z]+)?([ \t]|$)") keep = 1
                        out = out line "\n"
                    }
                    if (keep && out ~ /Types:[^\n]*deb([ \t]|\n)/) printf "%s\n", out
                }' "$file"
        done
    } | sed -E "/^Suites:/ s/(^|[ \t])$codename(-[a-z]+)?/\1$suite\2/g" |
        if [ "$suite" = sid ] || [ "$suite" = unstable ]; then
            awk -v RS= '{
                    sub(/\nSuites:[^\n]*/, "&\n")
                    gsub(/[ \t](sid|unstable)-[a-z]+/, "")
                    if ($0 ~ /\nSuites:[ \t]*\n/) next
                    sub(/\n\n/, "\n")
                    printf "%s\n\n", $0
                }'
        else
            cat
        fi
}

# task TASK: sets `suite`, `variant` and `packages` to TASK's (`suite` to the one asked for, where
# the task takes one).
task() {
    case ${1:-} in
    newcomer) suite=bookworm packages=(make git) ;;
    packager) suite=bullseye packages=(cmake ninja-build g++ libgtest-dev) ;;
    debian11) suite=bullseye packages=(g++ cmake ninja-build python3 libgtest-dev) ;;
    buildd) suite=${asked_suite:-bookworm} variant=buildd packages=() ;;
    base) suite=${asked_suite:-bookworm} packages=() ;;
    lintian) suite=sid packages=(lintian) ;;
    *) die "no such task '${1:-}': newcomer, packager, debian11, buildd, base or lintian" ;;
    esac
    [ -z "$asked_suite" ] || [ "$asked_suite" = "$suite" ] || die "the $1 task is of $suite alone"
}

# create SUITE OUT PACKAGE...: OUT is a folder, or a tarball where it ends in .tar.gz.
create() {
    local suite=$1 out=$2 sources
    shift 2
    [ ! -e "$out" ] || die "$out exists already"
    "$(dirname "$script")/install-deps.sh" root >&2
    sources=$(sources_for "$suite")
    [ -n "$sources" ] || die "apt's sources name no Debian mirror for this machine's release"
    local include=(--variant="$variant")
    # Unstable's Release file on a mirror that is not kept up to date may have expired, which the
    # root's apt is told; piuparts then adds its own entry of the same suite beside the root's.
    case $suite in
    sid | unstable) include+=('--aptopt=Acquire::Check-Valid-Until "false"') ;;
    esac
    [ -z "$arch" ] || include+=(--arch="$arch")
    [ $# -eq 0 ] || include+=("--include=$(
        IFS=,
        echo "$*"
    )")
    if [ "$(id -u)" -eq 0 ]; then
        mmdebstrap --quiet "${include[@]}" "$suite" "$out" - <<<"$sources"
        touch "$out"
        return
    fi
    # Made as a tarball in unshare mode; a folder is that tarball unpacked as this user's own
    # files (device files left out: the root gets them when it runs).
    local tarball=$out
    [[ $out == *.tar.gz ]] || tarball=$(mktemp --suffix=.tar)
    if ! mmdebstrap --quiet --mode=unshare "${include[@]}" "$suite" "$tarball" - <<<"$sources"; then
        rm -f "$tarball"
        die "mmdebstrap's unshare mode failed; it needs subordinate ids for $(id -un) in" \
            "/etc/subuid and /etc/subgid, and user namespaces"
    fi
    if [ "$tarball" != "$out" ]; then
        mkdir -p "$out"
        tar -xpf "$tarball" -C "$out" --exclude='./dev/*'
        rm -f "$tarball"
    fi
    touch "$out"
}

# The folder of the kept roots.
store=${SEQUENCE_DEMO_ROOTS:-${XDG_CACHE_HOME:-$HOME/.cache}/sequence-demo/roots}

# newest_release SUITE: the time, in seconds since 1970, of the newest Release file of the
# suites that SUITE's roots get from the mirror; nothing where none can be read.
newest_release() {
    local scratch uri suite newest=0 date
    scratch=$(mktemp -d)
    chmod 0755 "$scratch"
    while read -r uri suite; do
        /usr/lib/apt/apt-helper -o APT::Sandbox::User="$(id -un)" download-file \
            "$uri/dists/$suite/InRelease" "$scratch/InRelease" >/dev/null 2>&1 || continue
        date=$(sed -n 's/^Date: //p' "$scratch/InRelease" | head -n 1)
        date=$(date -d "$date" +%s 2>/dev/null) || continue
        [ "$date" -le "$newest" ] || newest=$date
        rm -f "$scratch/InRelease"
    done < <(sources_for "$1" | awk '/^URIs:/ { uri = $2 } /^Suites:/ { for (k = 2; k <= NF; k++) print uri, $k }')
    rm -rf "$scratch"
    [ "$newest" -eq 0 ] || echo "$newest"
}

# The age past which a kept root is made again whatever the mirror says: 30 days.
most_days=30

# stale DIR SUITE: whether the kept root DIR was made before the newest Release file of SUITE's
# suites, or more than most_days ago.
stale() {
    local made newest
    made=$(stat -c %Y "$1")
    [ $(($(date +%s) - made)) -le $((most_days * 86400)) ] || return 0
    newest=$(newest_release "$2")
    [ -n "$newest" ] && [ "$made" -lt "$newest" ]
}

# cached SUITE SUFFIX PACKAGE...: the root, a folder (SUFFIX empty) or a tarball (.tar.gz), is
# made under a temporary name and renamed when complete, under a lock of its own, so that builds
# side by side share one and roots of other kinds are made at the same time. A stale root is
# made again beside the one in use, and replaces it once it is complete.
cached() {
    local suite=$1 suffix=$2 key dir
    shift 2
    # A root of this machine's architecture and the minbase variant keeps the name it had before
    # there were other kinds.
    local options=()
    [ -z "$arch" ] || options+=("--arch=$arch")
    [ "$variant" = minbase ] || options+=("--variant=$variant")
    key=$(printf '%s\n' "$suite" "$@" "${options[@]}" | sha256sum | cut -c1-12)
    dir=$store/$suite${arch:+-$arch}-$key$suffix
    mkdir -p "$store"
    (
        flock 9
        if [ ! -e "$dir" ] || { [ -z "${SEQUENCE_DEMO_KEEP_ROOTS:-}" ] && stale "$dir" "$suite"; }; then
            [ ! -e "$dir" ] || echo "debian-root: $dir is older than its suites on the mirror or than" \
                "$most_days days; making it again" >&2
            remove_dir "$dir.new$suffix"
            create "$suite" "$dir.new$suffix" "$@" >&2
            remove_dir "$dir"
            mv "$dir.new$suffix" "$dir"
        fi
    ) 9>"$dir.lock"
    echo "$dir"
}

# remove DIR: refuses while anything is mounted inside it.
remove_dir() {
    local dir=$1
    [ -e "$dir" ] || return 0
    dir=$(readlink -f "$dir")
    if awk -v dir="$dir" '$5 == dir || index($5, dir "/") == 1 { found = 1 } END { exit !found }' \
        /proc/self/mountinfo; then
        die "something is still mounted in $dir; not removing it"
    fi
    rm -rf --one-file-system -- "$dir"
}

# run [--no-network] [--bind PATH[:INSIDE]]... DIR COMMAND...: in namespaces of its own (mounts,
# process ids; for anyone but root also users), so that every mount ends with them.
run() {
    local namespaces=(--mount --pid --fork --kill-child) passed=()
    while :; do
        case ${1:-} in
        --no-network) namespaces+=(--net) && shift ;;
        --bind) passed+=(--bind "$2") && shift 2 ;;
        *) break ;;
        esac
    done
    [ "$(id -u)" -eq 0 ] || namespaces+=(--user --map-root-user)
    exec unshare "${namespaces[@]}" -- "$script" inside "${passed[@]}" "$@"
}

# inside [--bind PATH[:INSIDE]]... DIR COMMAND...: mounts in the root what unshare cannot, then has
# unshare run COMMAND there, with a /proc of its own (--root, --mount-proc). unshare binds no path
# and makes no /dev: the root gets a /dev/pts of its own (a pseudo-terminal's tests need one), the
# device files that a root unpacked by a user lacks (only root can make them), bound from this
# machine, and the paths asked for. All of it goes with the namespaces.
inside() {
    local binds=() dir device bind from to
    while [ "${1:-}" = --bind ]; do
        binds+=("$2")
        shift 2
    done
    dir=$(readlink -f "$1")
    shift
    [ -x "$dir/bin/sh" ] || die "$dir is no root made here"
    mount --make-rprivate /
    mkdir -p "$dir/dev/pts"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$dir/dev/pts"
    if [ ! -L "$dir/dev/ptmx" ]; then
        [ -e "$dir/dev/ptmx" ] || touch "$dir/dev/ptmx"
        mount --bind "$dir/dev/pts/ptmx" "$dir/dev/ptmx"
    fi
    for device in null zero full random urandom tty; do
        if [ ! -c "$dir/dev/$device" ]; then
            [ -e "$dir/dev/$device" ] || touch "$dir/dev/$device"
            mount --bind "/dev/$device" "$dir/dev/$device"
        fi
    done
    [ -e "$dir/dev/fd" ] || ln -s /proc/self/fd "$dir/dev/fd"
    for bind in "${binds[@]}"; do
        from=${bind%%:*}
        to=${bind#*:}
        [ "$bind" != "$from" ] || to=$from
        mkdir -p "$dir$to"
        mount --bind "$from" "$dir$to"
    done
    # Not exec'd: the namespace's first process, which the kernel spares the signals that it has no
    # handler for, stays this shell, and COMMAND gets them as anywhere else.
    unshare --mount --root="$dir" --mount-proc -- /usr/bin/env -i HOME=/root TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

[ $# -ge 1 ] || die "usage: debian-root.sh cached|tarball|sources|run|remove|clean ..."
command=$1
shift
suite='' packages=() arch='' variant=minbase asked_suite=''
while [[ $command =~ ^(cached|tarball)$ ]]; do
    case ${1:-} in
    --arch)
        arch=${2:?--arch takes an architecture}
        shift 2
        # This machine's own is the default, under the same key.
        [ "$arch" != "$(dpkg --print-architecture)" ] || arch=''
        ;;
    --suite) asked_suite=${2:?--suite takes a suite} && shift 2 ;;
    *) break ;;
    esac
done
case $command in
cached | tarball)
    [ $# -eq 1 ] || die "usage: debian-root.sh $command [--arch ARCH] [--suite SUITE] TASK"
    task "$1"
    suffix=''
    [ "$command" = cached ] || suffix=.tar.gz
    cached "$suite" "$suffix" "${packages[@]}"
    ;;
sources)
    [ $# -eq 1 ] || die "usage: debian-root.sh sources SUITE"
    sources_for "$1"
    ;;
run)
    [ $# -ge 2 ] || die "usage: debian-root.sh run [--no-network] [--bind PATH[:INSIDE]]... DIR COMMAND..."
    run "$@"
    ;;
inside) inside "$@" ;;
remove)
    [ $# -eq 1 ] || die "usage: debian-root.sh remove DIR"
    remove_dir "$1"
    ;;
clean)
    [ $# -eq 0 ] || die "usage: debian-root.sh clean"
    for kept in "$store"/*; do
        [ -e "$kept" ] || continue
        remove_dir "$kept"
    done
    echo "debian-root: removed the kept roots in $store"
    ;;
*) die "unknown command '$command'" ;;
esac
