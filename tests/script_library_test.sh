#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the scripts' shared library tells of a run, which CI's verdict and every script's summary
# line rest on: ctest's tally read from logs as ctest writes them (skipped tests apart from those
# that passed, the last run's alone where a log holds two, none where the build stopped), and a
# task run into its log (its status kept, its standard input empty, what of the log is shown, a
# filter that finds nothing not ending a caller that stops at the first error).
# Usage: tests/script_library_test.sh LIB   (LIB: scripts/lib.sh)
set -uo pipefail
. "$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

# timeless: the text on standard input with the seconds of logged's lines as N.
timeless() {
    sed 's/^\(==== .* (\)[0-9]* s, /\1N s, /'
}

# fail WHAT: the check failed, saying what.
fail() {
    echo "FAILED: $*"
    status=1
}

# A run of three tests, one passing, one skipping and one failing, as ctest -V writes it.
mixed='test 1
    Start 1: passes
1/3 Test #1: passes ...........................   Passed    0.03 sec
test 2
    Start 2: skips
2: skipped: no tool
2/3 Test #2: skips ............................***Skipped   0.04 sec
test 3
    Start 3: fails
3/3 Test #3: fails ............................***Failed    0.06 sec

67% tests passed, 1 tests failed out of 3

Total Test time (real) =   0.14 sec

The following tests did not run:
	  2 - skips (Skipped)

The following tests FAILED:
	  3 - fails (Failed)
Errors while running CTest'
# A run of one test that passed.
passed='    Start 1: passes
1/1 Test #1: passes ...........................   Passed    0.00 sec

100% tests passed, 0 tests failed out of 1

Total Test time (real) =   0.00 sec'
# A build that stopped before ctest ran.
stopped='FAILED: tests/CMakeFiles/unit-tests.dir/text_test.cpp.o
ninja: build stopped: subcommand failed.'

# Each case: its name, the log, and the tally expected ("PASSED FAILED SKIPPED TOTAL"), or
# nothing where the log has none.
cases=(
    "one run that passed" "$passed" "1 0 0 1"
    "a run with a test of each kind" "$mixed" "1 1 1 3"
    "a run with a skip, then one without" "$mixed"$'\n'"$passed" "1 0 0 1"
    "a build that stopped" "$stopped" ""
)
for ((i = 0; i < ${#cases[@]}; i += 3)); do
    printf '%s\n' "${cases[i + 1]}" >"$scratch/ctest.log"
    told=$(ctest_tally "$scratch/ctest.log")
    outcome=$?
    [ "$told" = "${cases[i + 2]}" ] || fail "${cases[i]}: ctest_tally told '$told', not '${cases[i + 2]}'"
    if [ -z "${cases[i + 2]}" ] && [ "$outcome" -eq 0 ]; then
        fail "${cases[i]}: ctest_tally succeeded without a tally"
    fi
done

# A task that fails, writing to both streams: its status, both in its log, the log shown under its
# line through the filter for failures.
shown=$(echo typed | LOGGED_FILTER="sed s/^/passed:/" LOGGED_FAILED_FILTER="sed s/^/failed:/" \
    logged "$scratch/task.log" sh -c 'read -r line && echo "read $line"; echo out; echo err >&2; exit 3' |
    timeless)
outcome=$?
[ "$outcome" -eq 3 ] || fail "logged gave status $outcome for a task that exited 3"
[ "$(cat "$scratch/task.log")" = $'out\nerr' ] ||
    fail "the task's log holds '$(cat "$scratch/task.log")', not its two lines alone"
[ "$shown" = $'==== task (N s, exit 3)\nfailed:out\nfailed:err' ] ||
    fail "logged showed '$shown' of the failed task"

# A task that passes: the filter for passes, and one that shows nothing.
shown=$(LOGGED_FILTER="sed s/^/passed:/" logged "$scratch/task.log" echo fine | timeless)
[ "$shown" = $'==== task (N s, exit 0)\npassed:fine' ] || fail "logged showed '$shown' of the task that passed"
shown=$(LOGGED_FILTER=true logged "$scratch/task.log" echo fine | timeless)
[ "$shown" = "==== task (N s, exit 0)" ] || fail "LOGGED_FILTER=true showed '$shown'"

# The filters are the caller's alone: a script that the task runs, which may log tasks of its
# own, does not get them.
shown=$(LOGGED_FILTER=cat LOGGED_FAILED_FILTER=cat logged "$scratch/task.log" \
    sh -c 'echo "${LOGGED_FILTER-unset} ${LOGGED_FAILED_FILTER-unset}"' | timeless)
[ "$shown" = $'==== task (N s, exit 0)\nunset unset' ] ||
    fail "the task was given the caller's filters: '$shown'"

# A filter that finds nothing fails, and a caller under set -e goes on all the same.
shown=$( (set -e; LOGGED_FILTER="grep absent" logged "$scratch/task.log" echo fine; echo "went on") | timeless)
[ "$shown" = $'==== task (N s, exit 0)\nwent on' ] ||
    fail "a filter that found nothing stopped the caller: '$shown'"

[ "$status" -ne 0 ] || echo "the library's tally and logged runs are as told"
exit $status
