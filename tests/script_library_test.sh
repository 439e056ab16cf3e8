#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the scripts' shared library tells of a run, which CI's verdict and every script's summary
# line rest on: ctest's tally read from logs as ctest writes them (skipped tests apart from those
# that passed, the last run's alone where a log holds two, none where the build stopped), the
# skipped tests with their reasons, what a suite shows of its failures as they come, a task run
# into its log (its status kept, its standard input empty, what of the log is shown, a filter
# that finds nothing not ending a caller that stops at the first error), tasks run together and a
# preset's folder configured.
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

# The skipped tests with their reasons: from ctest -V's numbered lines, and from ctest's record of
# each test's output, where a test that passed may say "skipped:" too and a test may say nothing.
recorded='1/3 Testing: skips
1/3 Test: skips
Command: "/bin/sh" "needs.sh"
Output:
----------------------------------------------------------
skipped: no tool (Debian'"'"'s tool)
<end of output>
Test time =   0.01 sec
----------------------------------------------------------
Test Passed.

2/3 Testing: passes
2/3 Test: passes
Output:
----------------------------------------------------------
skipped: not this one
<end of output>

3/3 Testing: Suite.GoogleTestSkip  # GetParam() = X
3/3 Test: Suite.GoogleTestSkip  # GetParam() = X
Output:
----------------------------------------------------------
[ RUN      ] Suite.GoogleTestSkip
./tests/a_test.cpp:12: Skipped
no terminal here
[  SKIPPED ] Suite.GoogleTestSkip (0 ms)
<end of output>'
printf '%s\n' "$mixed" >"$scratch/ctest.log"
told=$(skipped_tests "$scratch/ctest.log")
[ "$told" = "skipped skips: no tool" ] || fail "skipped_tests told '$told' of ctest -V's log"
printf '%s\n' "$recorded" >"$scratch/LastTest.log"
told=$(skipped_tests "$scratch/ctest.log" "$scratch/LastTest.log")
[ "$told" = "skipped skips: no tool (Debian's tool)" ] ||
    fail "skipped_tests told '$told' of ctest's record"
sed 's/^\t  2 - skips (Skipped)$/&\n\t  3 - Suite.GoogleTestSkip  # GetParam() = X (Skipped)\n\t  4 - silent (Skipped)/' \
    "$scratch/ctest.log" >"$scratch/three-skips.log"
told=$(skipped_tests "$scratch/three-skips.log" "$scratch/LastTest.log")
[ "$told" = "skipped skips: no tool (Debian's tool)
skipped Suite.GoogleTestSkip  # GetParam() = X: no terminal here
skipped silent" ] || fail "skipped_tests told '$told' of a GoogleTest skip and a silent one"

# What a suite shows as it runs: the build's errors without its progress or commands, each failed
# test with its own messages (GoogleTest's frame left out) or, past the third, its name alone,
# and nothing of the tests that passed or skipped.
suite='[1/3] Building CXX object a.o
FAILED: b.o
/usr/bin/g++ -c b.cpp -o b.o
b.cpp:1:1: warning: unused [-Werror=unused]
[3/3] Linking CXX executable t
Test project /build
      Start 1: passes
1/4 Test #1: passes ...........................   Passed    0.03 sec
      Start 2: Suite.Fails/Key  # GetParam() = Key
2/4 Test #2: Suite.Fails/Key  # GetParam() = Key ...***Failed    0.19 sec
Running main() from gtest_main.cc
[ RUN      ] Suite.Fails/Key
t.cpp:9: Failure
ended too late
[  FAILED  ] Suite.Fails/Key (190 ms)
[==========] 1 test from 1 test suite ran. (190 ms total)
 1 FAILED TEST
      Start 3: skips
3/4 Test #3: skips ............................***Skipped   0.00 sec
4/4 Test #4: script ...........................***Timeout 120.01 sec
script: waited

75% tests passed, 1 tests failed out of 4'
shown=$(printf '%s\n' "$suite" | failures_as_they_come gcc build/gcc.log)
[ "$shown" = "gcc: FAILED: b.o
gcc: b.cpp:1:1: warning: unused [-Werror=unused]
gcc: FAILED Suite.Fails/Key (0.19 s)
    t.cpp:9: Failure
    ended too late
gcc: FAILED script (Timeout, 120.01 s)
    script: waited" ] || fail "failures_as_they_come showed '$shown'"

# Twelve failures, the first with 15 lines: 12 of them, then the count of the rest; three with
# their messages, seven more by name, and the count of the last two.
many=$(for i in $(seq 1 12); do
    printf '%s/12 Test #%s: test%s ...***Failed    0.10 sec\n' "$i" "$i" "$i"
    [ "$i" -ne 1 ] || seq 1 15
    echo "said $i"
done)
shown=$(printf 'Test project /build\n%s\n' "$many" | failures_as_they_come clang build/clang.log)
expected="clang: FAILED test1 (0.10 s)
$(seq 1 12 | sed 's/^/    /')
    ... 4 more lines in build/clang.log
clang: FAILED test2 (0.10 s)
    said 2
clang: FAILED test3 (0.10 s)
    said 3
$(seq 4 10 | sed 's/.*/clang: FAILED test& (0.10 s)/')
clang: ... and 2 more failed, all in build/clang.log"
[ "$shown" = "$expected" ] || fail "failures_as_they_come showed of twelve failures: '$shown'"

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

# together: each task runs, side by side where four jobs or more may run (each of two waits here
# for the other to have started, which one by one would never come), one by one in their order
# else; it fails once all have ended if any did, naming those that failed in `failed`.
# task NAME: notes that it started, waits up to 5 s for `awaits` to have started, and fails for a
# name that begins with "bad".
task() {
    echo "$1" >>"$scratch/started"
    for _ in $(seq 50); do
        grep -qx "${awaits:-$1}" "$scratch/started" && break
        sleep 0.1
    done
    grep -qx "${awaits:-$1}" "$scratch/started" || return 1
    case $1 in bad*) return 1 ;; esac
}
awaiting() { awaits=$2 task "$1"; }
pair() { case $1 in first) awaiting first second ;; second) awaiting second first ;; esac; }
: >"$scratch/started"
jobs=4 together pair first second || fail "together did not run two tasks side by side at four jobs"
: >"$scratch/started"
if jobs=4 together task good bad-one also-good bad-two; then
    fail "together passed with two of its tasks failing"
fi
[ "${failed[*]}" = "bad-one bad-two" ] || fail "together named '${failed[*]}' as failed, not 'bad-one bad-two'"
[ "$(sort "$scratch/started" | tr '\n' ' ')" = "also-good bad-one bad-two good " ] ||
    fail "together did not run every task: $(tr '\n' ' ' <"$scratch/started")"
: >"$scratch/started"
if jobs=2 together task good bad-one also-good; then
    fail "together passed one by one with a task failing"
fi
[ "${failed[*]}" = "bad-one" ] || fail "together one by one named '${failed[*]}' as failed"
[ "$(tr '\n' ' ' <"$scratch/started")" = "good bad-one also-good " ] ||
    fail "together one by one ran '$(tr '\n' ' ' <"$scratch/started")', not the tasks in their order"
if ! jobs=2 together task good also-good || [ ${#failed[@]} -ne 0 ]; then
    fail "together failed, or named '${failed[*]}', with every task passing"
fi

# configured: the Makefile's rule the first time, which shows all it says; the preset again once
# the folder is configured, which shows its warnings alone. make and cmake here only say what they
# were asked.
make() { echo "make $*"; }
cmake() { echo "cmake $*"; echo "cmake's warning" >&2; }
(
    cd "$scratch" || exit 1
    shown=$(configured gcc 2>&1)
    [ "$shown" = "make --no-print-directory build/gcc/build.ninja" ] ||
        fail "configured a new folder through '$shown', not the Makefile's rule"
    mkdir -p build/gcc && : >build/gcc/build.ninja
    said=$(configured gcc 2>"$scratch/errors")
    [ -z "$said" ] && [ "$(cat "$scratch/errors")" = "cmake's warning" ] ||
        fail "configured a configured folder saying '$said', and on standard error '$(cat "$scratch/errors")'"
    configured gcc 2>/dev/null >/dev/null
    exit $status
) || status=1
unset -f make cmake

# skipped_tests: each skipped test with its reason, whichever way the test said it (GoogleTest's
# "Skipped" line and the reason after it, or a script's "skipped: REASON"), from the lines of its
# own number alone (test 1's are not test 11's), and with no reason where ctest ran without -V.
verbose='test 11
    Start 11: Suite.NeedsStrace
11: Test command: /build/tests/program-tests "--gtest_filter=Suite.NeedsStrace"
11: [ RUN      ] Suite.NeedsStrace
11: ./tests/platform/key_wait_test.cpp:10: Skipped
11: strace is missing (Debian'"'"'s strace package)
11: [  SKIPPED ] Suite.NeedsStrace (0 ms)
1/3 Test #11: Suite.NeedsStrace ................***Skipped   0.01 sec
test 1
    Start 1: watch-file
1: skipped: uscan is missing (Debian'"'"'s devscripts)
2/3 Test  #1: watch-file .......................***Skipped   0.02 sec
test 12
    Start 12: passes
12: skipped: not a skip, a test that passed and said so
3/3 Test #12: passes ...........................   Passed    0.01 sec

100% tests passed, 0 tests failed out of 3

The following tests did not run:
	  1 - watch-file (Skipped)
	 11 - Suite.NeedsStrace (Skipped)
'
printf '%s\n' "$verbose" >"$scratch/ctest.log"
told=$(skipped_tests "$scratch/ctest.log")
[ "$told" = "skipped watch-file: uscan is missing (Debian's devscripts)
skipped Suite.NeedsStrace: strace is missing (Debian's strace package)" ] || fail "skipped_tests told '$told'"
printf '%s\n' "$passed" "" "The following tests did not run:" $'\t  7 - watch-file (Skipped)' "" \
    >"$scratch/ctest.log"
told=$(skipped_tests "$scratch/ctest.log")
[ "$told" = "skipped watch-file" ] || fail "skipped_tests told '$told' of a run without -V"

[ "$status" -ne 0 ] || echo "the library's tally, skips, failures, logged runs, together and configured are as told"
exit $status
