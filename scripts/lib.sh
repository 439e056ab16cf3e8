# SPDX-License-Identifier: MIT
# What the project's scripts share: what a script needs of the machine and the tree, how many jobs
# run at once, one way to run several tasks, one way to run a task into a log and show it, a
# preset's build folder, ctest's tally, and the tests that ctest skipped, with their reasons.
# Sourced by them: . "$(dirname "$0")/lib.sh"

# needs NAME WHAT...: refuses, at a script's start and before it has built anything, a machine or
# tree without what the script NAME needs, each WHAT one of: root (the user), amd64 (this
# machine's Debian architecture) and head (a git checkout of the project with a commit at HEAD,
# which the script builds). Says what is missing, and what to do, all at once.
needs() {
    local name=$1 what missing=()
    shift
    for what; do
        case $what in
        root) [ "$(id -u)" -eq 0 ] || missing+=("root, as piuparts makes its roots as root: run it as root (sudo)") ;;
        amd64) [ "$(dpkg --print-architecture 2>/dev/null)" = amd64 ] ||
            missing+=("an amd64 machine, whose packages the release holds; this is $(dpkg --print-architecture 2>/dev/null || uname -m)") ;;
        head) [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ] &&
            git rev-parse --verify --quiet HEAD >/dev/null ||
            missing+=("a git checkout with a commit at HEAD, as its version, its time and its source are a commit's; $(pwd -P) is none: clone the repository and run it there") ;;
        esac
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    printf "$name: needs %s\n" "${missing[@]}" >&2
    exit 1
}

# piuparts_options SUITE ARCH: piuparts' options, a line each, for a minimal root of SUITE and ARCH
# (scripts/debian-root.sh's base task, made once and kept) and the mirror of this machine's apt.
piuparts_options() {
    local root mirror
    root=$("$(dirname "${BASH_SOURCE[0]}")/debian-root.sh" tarball --arch "$2" --suite "$1" base) || return 1
    mirror=$("$(dirname "${BASH_SOURCE[0]}")/debian-root.sh" sources "$1" | sed -n 's/^URIs: *\([^ ]*\).*/\1/p' |
        head -n 1)
    printf '%s\n' "--basetgz=$root" "--distribution=$1" "--arch=$2" "--mirror=$mirror main"
    # Its own entry of unstable, whose Release file may have expired (debian-root.sh).
    case $1 in
    sid | unstable) echo --no-check-valid-until ;;
    esac
    # An install in a root of Debian 13 or later leaves debconf's folder /var/cache/debconf/tmp.ci,
    # which Debian 12's piuparts does not yet pass over when it looks for what a purge left.
    echo --ignore=/var/cache/debconf/tmp.ci/
}

# How many jobs run at once: one per core, unless CTEST_PARALLEL_LEVEL says how many; ctest
# takes its -j from there.
cores=$(nproc)
jobs=${CTEST_PARALLEL_LEVEL:-$cores}
export CTEST_PARALLEL_LEVEL=$jobs

# together RUN NAME...: runs `RUN NAME` for each NAME, side by side when four jobs or more may run
# at once, else one by one (side by side they would only slow each other down, and the timing
# of the terminal tests with them). Fails once all have ended if any did, and leaves the names
# of those that failed in the array `failed`.
together() {
    local run=$1 name pids=() failures=() i=0
    shift
    if [ "$jobs" -lt 4 ]; then
        for name; do
            "$run" "$name" || failures+=("$name")
        done
    else
        for name; do
            "$run" "$name" &
            pids+=($!)
        done
        for name; do
            wait "${pids[$i]}" || failures+=("$name")
            i=$((i + 1))
        done
    fi
    failed=("${failures[@]}")
    [ ${#failed[@]} -eq 0 ]
}

# logged LOG COMMAND...: runs COMMAND with no standard input, all its output into the file LOG,
# then shows the log under one line, "==== NAME (N s, exit S)" (NAME is LOG's name less .log).
# Fails as COMMAND does. What is shown of the log is the caller's to choose: LOGGED_FILTER, a
# command that reads the log on standard input, where COMMAND passed, LOGGED_FAILED_FILTER where
# it failed (both cat unless set; `true` shows nothing but the line).
logged() {
    local log=$1 status=0 began=$SECONDS name shown=${LOGGED_FILTER:-cat}
    local failed_shown=${LOGGED_FAILED_FILTER:-cat} LOGGED_FILTER LOGGED_FAILED_FILTER
    # Given as `LOGGED_FILTER=... logged ...`, they would reach COMMAND's environment too, and a
    # script that COMMAND runs would take them for its own.
    unset LOGGED_FILTER LOGGED_FAILED_FILTER
    shift
    name=$(basename "$log" .log)
    mkdir -p "$(dirname "$log")"
    "$@" </dev/null >"$log" 2>&1 || status=$?
    echo "==== $name ($((SECONDS - began)) s, exit $status)"
    if [ "$status" -eq 0 ]; then
        $shown <"$log" || true
    else
        $failed_shown <"$log" || true
    fi
    return $status
}

# configured PRESET: configures the preset's build folder, the first time through the Makefile's
# rule (which installs what the build needs first), later again with the preset, so that the
# folder takes what was installed since (GoogleTest, after `make run` configured it without) and
# what changed in the preset or in CMake's files. CMake's output goes to standard error: all of
# it the first time, its warnings and errors alone later.
configured() {
    if [ -f "build/$1/build.ninja" ]; then
        cmake --preset "$1" >/dev/null
    else
        make --no-print-directory "build/$1/build.ninja"
    fi
}

# ctest_tally LOG: ctest's last tally in LOG as "PASSED FAILED SKIPPED TOTAL" (skipped tests are
# counted apart from those that passed: those that the same run lists as skipped, after its
# tally); nothing, and failure, where LOG has no tally.
ctest_tally() {
    local tally failing total skipped
    tally=$(awk '/^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$/ {
            failing = $4; total = $NF; skipped = 0; listing = 0; found = 1 }
        /^The following tests did not run:$/ { listing = 1; next }
        listing && /^$/ { listing = 0 }
        listing && /\(Skipped\)$/ { skipped++ }
        END { if (found) print failing, total, skipped }' "$1")
    [ -n "$tally" ] || return 1
    read -r failing total skipped <<<"$tally"
    echo "$((total - failing - skipped)) $failing $skipped $total"
}

# skipped_tests LOG: from ctest's output in LOG, a line for each test that skipped,
# "skipped NAME: REASON". With -V, ctest marks each test's lines with its number, which tells
# what the test said; the reason is left out where the log has no such lines.
skipped_tests() {
    local number test reason
    while read -r number test; do
        reason=$(awk -v mark="$number: " 'index($0, mark) == 1 {
            line = substr($0, length(mark) + 1)
            if (reason_next) { print line; exit }
            if (line ~ /: Skipped$/) reason_next = 1
            else if (line ~ /^skipped: /) { print substr(line, 10); exit }
        }' "$1")
        echo "skipped $test${reason:+: $reason}"
    done < <(sed -n '/The following tests did not run:/,/^$/s/^\t *\([0-9]*\) - \(.*\) (Skipped)$/\1 \2/p' "$1")
}
