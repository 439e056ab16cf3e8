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
    local roots root mirror
    roots=$(dirname "${BASH_SOURCE[0]}")/debian-root.sh
    root=$("$roots" tarball --arch "$2" --suite "$1" base) || return 1
    mirror=$("$roots" sources "$1" | sed -n 's/^URIs: *\([^ ]*\).*/\1/p' | head -n 1)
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

# skipped_tests LOG [TEST_LOG]: from ctest's output in LOG, a line for each test that skipped,
# "skipped NAME: REASON", the reason being what the test said of it (tests/needs.sh's "skipped:
# REASON", GoogleTest's "FILE:LINE: Skipped" and the line after it). It is read from TEST_LOG,
# ctest's record of every test's output (Testing/Temporary/LastTest.log of the build folder),
# where one is given; else from LOG, where ctest -V marks each test's lines with its number. It is
# left out where neither holds it.
skipped_tests() {
    local number test
    while read -r number test; do
        awk -v mark="$number: " -v name="$test" -v recorded="${2:+1}" '
            function said(line) {
                if (reason_next) { reason = line; exit }
                if (line ~ /: Skipped$/) reason_next = 1
                else if (line ~ /^skipped: /) { reason = substr(line, 10); exit }
            }
            recorded && /^[0-9]+\/[0-9]+ Test: / {
                current = substr($0, index($0, ": ") + 2) == name
                output = 0
                next
            }
            recorded && current && /^Output:$/ { output = 1; getline; next }
            recorded && current && /^<end of output>$/ { exit }
            recorded && current && output { said($0) }
            !recorded && index($0, mark) == 1 { said(substr($0, length(mark) + 1)) }
            END { print "skipped " name (reason == "" ? "" : ": " reason) }' "${2:-$1}"
    done < <(sed -n '/The following tests did not run:/,/^$/s/^\t *\([0-9]*\) - \(.*\) (Skipped)$/\1 \2/p' "$1")
}

# failures_as_they_come NAME LOG: what a developer must see of a suite's build and test run at
# once, read from their output on standard input as it comes (all of it is in LOG), under NAME:
# the build's errors (at most 40 lines, without the commands), and each test that fails, as
# soon as ctest has told its end, its name first; under it its own messages (of a GoogleTest
# test, those between its RUN and FAILED lines), at most 12 lines, for the first three that
# fail; the names alone of the next seven; and how many more failed. What passed stays in LOG.
failures_as_they_come() {
    awk -v name="$1" -v logfile="$2" '
        function show(text) { print text; fflush() }
        # The failed test with its messages, in one write, which the lines of another suite beside
        # it cannot split.
        function end_messages(   first, last, i, text) {
            if (!collecting) return
            collecting = 0
            first = run_at ? run_at + 1 : 1
            last = failed_at ? failed_at - 1 : count
            while (last >= first && lines[last] ~ /^[ \t]*$/) last--
            text = heading
            for (i = first; i <= last; i++) {
                if (i - first == 12) {
                    text = text "\n    ... " (last - i + 1) " more lines in " logfile
                    break
                }
                text = text "\n    " lines[i]
            }
            show(text)
        }
        BEGIN { building = 1 }
        building && /^Test project / { building = 0; next }
        building {
            # (ninja names a step that failed, then gives its command, which is in the log)
            if (command_next) { command_next = 0; next }
            if ($0 ~ /^\[[0-9]+\/[0-9]+\] |^ninja: (no work to do\.|build stopped: )/) next
            command_next = /^FAILED: /
            if (++build_lines <= 40) show(name ": " $0)
            else if (build_lines == 41) show(name ": ... the rest in " logfile)
            next
        }
        /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
            end_messages()
            line = $0
            sub(/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: /, "", line)
            at = index(line, " ..")
            test = substr(line, 1, at - 1)
            status = substr(line, at + 1)
            sub(/^\.+ */, "", status)
            seconds = ""
            if (match(status, / +[0-9.]+ sec$/)) {
                seconds = substr(status, RSTART, RLENGTH)
                status = substr(status, 1, RSTART - 1)
                gsub(/^ +| sec$/, "", seconds)
            }
            sub(/^\*+/, "", status)
            if (status == "Passed" || status == "Skipped") next
            sub(/  # GetParam\(\) = .*/, "", test)
            if (status != "Failed") seconds = status ", " seconds
            heading = name ": FAILED " test " (" seconds " s)"
            collecting = ++failures <= 3
            if (!collecting && failures <= 10) show(heading)
            count = run_at = failed_at = 0
            next
        }
        /^ +Start +[0-9]+: |^[0-9]+% tests passed, / { end_messages(); next }
        collecting {
            lines[++count] = $0
            if (!run_at && /^\[ RUN      \] /) run_at = count
            else if (run_at && !failed_at && /^\[  FAILED  \] /) failed_at = count
        }
        END {
            end_messages()
            if (failures > 10)
                show(name ": ... and " (failures - 10) " more failed, all in " logfile)
        }'
}
