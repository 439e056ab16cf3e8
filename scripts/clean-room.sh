#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the commit at HEAD where CI's machines cannot, each check in a Debian root of its own
# (scripts/debian-root.sh, which names each root's suite and packages): a copy of the root as it
# was made, once, and kept, so that nothing of an earlier check is in it. The two run side by
# side, each root removed afterwards:
#   newcomer  a new machine's root with only make and git (Debian 12), and its user, who is not
#             root but has sudo: the commit cloned as they would, then, as they type them, `make
#             run`, which tells them the line to run as root (which is run as told), `make run` in
#             a pseudo-terminal in the C locale and in a UTF-8 one (the six lines readable, a key
#             ends it with status 0, nothing of configuring reads as an error), and `make test`
#             likewise, in whose suites no test may skip. Each step's time is shown, and the
#             suites' logs are kept, as newcomer-PRESET.log.
#   packager  a packager's build root without network, git, python3, strace or man-db, of the
#             oldest CMake that the project takes (Debian 11: CMake 3.18, g++ 10): the commit's
#             source archive, as the release makes it, built, tested and installed by the
#             commands of README.md's "Building with plain CMake" as they stand there. ctest must
#             run the tests and none may fail; the ones that skip are listed, each with its reason.
# Each root gets a /proc and a /dev/pts of its own. Needs root, to make and enter the roots.
# Usage: scripts/clean-room.sh [CHECK...]   (both unless told; `make clean-room` runs it, with
#   CLEAN_ROOM_CHECKS naming one; logs in build/clean-room/)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh
if [ "$(id -u)" -ne 0 ]; then
    echo "clean-room: needs root, to make the Debian roots and to enter them" >&2
    exit 1
fi
checks=("$@")
[ $# -gt 0 ] || checks=(newcomer packager)
for name in "${checks[@]}"; do
    case $name in
    newcomer | packager) ;;
    *) echo "clean-room: no check '$name': newcomer or packager" >&2 && exit 2 ;;
    esac
done
scripts/install-deps.sh build root || exit 1
command -v python3 >/dev/null || { echo "clean-room: needs python3 (Debian's python3)" >&2; exit 1; }
expected=tests/fixtures/expected-output
commit=$(git rev-parse HEAD)
logs=build/clean-room
scratch=$(mktemp -d)
trap 'for made in "$scratch"/*/; do scripts/debian-root.sh remove "$made"; done; rm -rf "$scratch"' EXIT
rm -rf "$logs"
mkdir -p "$logs"

# copied TASK: a copy of TASK's cached root in the scratch folder, which the check may change.
copied() {
    local began=$SECONDS cached
    cached=$(scripts/debian-root.sh cached "$1") && cp -a "$cached" "$scratch/$1" || return 1
    echo "$1: root copied in $((SECONDS - began)) s"
}

# timed WHAT COMMAND...: COMMAND, then a line that says how long it took ("newcomer: WHAT in N
# s"), or that it failed.
timed() {
    local what=$1 began=$SECONDS status=0
    shift
    "$@" || status=$?
    if [ "$status" -eq 0 ]; then
        echo "newcomer: $what in $((SECONDS - began)) s"
    else
        echo "newcomer: $what FAILED (exit $status) after $((SECONDS - began)) s"
    fi
    return $status
}

# as_newcomer ENVIRONMENT COMMAND: COMMAND run by the newcomer's login shell, from their home
# folder, with ENVIRONMENT's assignments (LANG=C, say) exported, as their terminal would.
as_newcomer() {
    scripts/debian-root.sh run "$scratch/newcomer" runuser -l newcomer -c "export $1; $2"
}

# installed FIRST_RUN: runs, as the newcomer, in the tree where they ran make, each line that
# FIRST_RUN's output told them to run as root, answering apt's question as they would; fails
# where there was none.
installed() {
    local line lines=()
    mapfile -t lines < <(sed -n 's/^    \(sudo .*\)$/\1/p' "$1")
    [ ${#lines[@]} -gt 0 ] || { echo "newcomer: no line to run as root in what was shown"; return 1; }
    for line in "${lines[@]}"; do
        echo "newcomer\$ $line"
        echo y | as_newcomer LANG=C "cd sequence-demo && $line" || return 1
    done
}

# installed_for TARGET: `make TARGET` on a machine that lacks what it needs, which must fail and
# say what to run as root; then each such line, run as the newcomer is told.
installed_for() {
    local told=$scratch/make-$1-told
    if as_newcomer LANG=C "cd sequence-demo && make $1" </dev/null >"$told" 2>&1; then
        cat "$told"
        echo "newcomer: make $1 ran without the packages that it needs"
        return 1
    fi
    cat "$told"
    timed "make $1's line to run as root" installed "$told"
}

# newcomer: a new machine's user, not root, with sudo: the commit cloned, then the README's commands
# as a newcomer types them, and what they print to run as root.
newcomer() {
    local root=$scratch/newcomer tree=$scratch/newcomer/home/newcomer/sequence-demo status=0
    local preset passed failing skipped alarming
    copied newcomer || return 1
    # As a Debian installer leaves a machine with a user: sudo, which the user may use, and the
    # host's name in /etc/hosts; apt's lists are gone again, as they may be on a new machine.
    timed "sudo and a user set up" scripts/debian-root.sh run "$root" sh -c '
        set -e
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends sudo >/dev/null
        rm -rf /var/lib/apt/lists/*
        printf "127.0.0.1 localhost\n127.0.1.1 %s\n" "$(hostname)" >/etc/hosts
        useradd --create-home --shell /bin/bash newcomer
        echo "newcomer ALL=(ALL:ALL) NOPASSWD: ALL" >/etc/sudoers.d/newcomer' || return 1
    # The repository to clone, theirs to read (git refuses another user's repository).
    git clone --quiet --bare --no-local . "$root/srv/sequence-demo.git" &&
        chown -R "$(awk -F: '$1 == "newcomer" { print $3 ":" $4 }' "$root/etc/passwd")" \
            "$root/srv/sequence-demo.git" || return 1
    timed "git clone" as_newcomer LANG=C \
        "git clone --quiet /srv/sequence-demo.git && git -C sequence-demo checkout --quiet $commit" ||
        return 1
    # make run on a machine without the build's packages: it says what to install, and fails.
    installed_for run || return 1
    # In the C locale's ASCII terminal first, which builds; then in a UTF-8 one. In both the six
    # lines must be readable, and make's configuring must say nothing that reads as an error.
    timed "make run (LANG=C)" python3 tests/newcomer.py "$expected" \
        "$(readlink -f scripts/debian-root.sh)" run "$root" runuser -l newcomer -c \
        "export LANG=C TERM=xterm; cd sequence-demo && make run" | tee "$scratch/make-run-shown" ||
        return 1
    if alarming=$(grep -E 'Could NOT find|CMake (Warning|Error)' "$scratch/make-run-shown"); then
        echo "newcomer: make run's configuring said what reads as an error: ${alarming%%$'\n'*}"
        return 1
    fi
    timed "make run (LANG=C.UTF-8)" python3 tests/newcomer.py "$expected" \
        "$(readlink -f scripts/debian-root.sh)" run "$root" runuser -l newcomer -c \
        "export LANG=C.UTF-8 TERM=xterm; cd sequence-demo && make run" || return 1
    # make test: likewise first what it needs beyond the build, then the suites, in which no test
    # may skip, since make test has installed everything that they need.
    installed_for test || return 1
    timed "make test" as_newcomer LANG=C "cd sequence-demo && make test" </dev/null || status=$?
    for preset in gcc clang; do
        [ -f "$tree/build/$preset.log" ] || continue
        cp "$tree/build/$preset.log" "$logs/newcomer-$preset.log"
        if read -r passed failing skipped _ < <(ctest_tally "$tree/build/$preset.log") &&
            [ "$skipped" -ne 0 ]; then
            echo "newcomer: $skipped of $preset's tests skipped, where make test has installed all that they need"
            status=1
        fi
    done
    return $status
}

# packager_commands: the commands of README.md's "Building with plain CMake", as a packager
# copies them, but for `sudo`, which the root's user, root, does without.
packager_commands() {
    awk '/^## / { section = $0 == "## Building with plain CMake" }
        section && /^```sh$/ { on = 1; next }
        on && /^```$/ { exit }
        on' README.md | sed 's/^sudo //'
}

# packager: the source archive built, tested and installed by README.md's commands in a
# packager's root without network; ctest must run the tests (not find none and pass), none may
# fail, and the installed program must print its six lines. The tests that skipped are listed
# with their reasons, from ctest's record of them.
packager() {
    local root=$scratch/packager passed failing skipped total
    copied packager || return 1
    python3 scripts/source_archive.py "$root/root/source.tar.gz" sequence-demo "$commit" ||
        return 1
    cp "$expected" "$root/root/expected-output" || return 1
    packager_commands >"$root/root/commands.sh"
    if ! grep -q '^[^#]*ctest' "$root/root/commands.sh"; then
        echo "packager: README.md's plain CMake build runs no ctest"
        return 1
    fi
    scripts/debian-root.sh run --no-network "$root" env CTEST_PARALLEL_LEVEL="$jobs" sh -c '
        set -e
        if command -v git >/dev/null; then
            echo "packager: the root has git, which a user of the archive need not have"
            exit 1
        fi
        cd /root
        mkdir source
        tar -xzf source.tar.gz -C source --strip-components=1
        echo "packager: $(cmake --version | head -n 1), README.md'"'"'s commands:"
        cd source
        sh -ex ../commands.sh
        sequence-demo </dev/null >../installed-output
        cmp ../expected-output ../installed-output
        echo "packager: the installed program prints its six lines"' || return 1
    if ! read -r passed failing skipped total < <(ctest_tally "$logs/packager.log") ||
        [ "$total" -eq 0 ]; then
        echo "packager: README.md's ctest ran no tests"
        return 1
    fi
    echo "packager: $passed of $total tests passed, $failing failed, $skipped skipped"
    cp "$root/root/source/build/Testing/Temporary/LastTest.log" "$logs/packager-LastTest.log"
    skipped_tests "$logs/packager.log" "$logs/packager-LastTest.log" | sed 's/^/packager: /'
    [ "$failing" -eq 0 ]
}

# summary LOG: the check's own lines, make test's summary and the packager's skips among them.
summary() {
    grep -E "^(newcomer|packager): |^make test: |^  .*: skipped " "$1"
}

# failure LOG: the summary of a check that failed, then the log's end.
failure() {
    summary "$1"
    tail -n 60 "$1"
}

# check NAME: one check, into its log, summed up once it has ended.
check() {
    LOGGED_FILTER="summary $logs/$1.log" LOGGED_FAILED_FILTER="failure $logs/$1.log" \
        logged "$logs/$1.log" "$1"
}

if together check "${checks[@]}"; then
    echo "make clean-room: passed: ${checks[*]}"
else
    echo "make clean-room: FAILED: ${failed[*]}"
    exit 1
fi
