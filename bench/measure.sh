#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures the program against the floor (bench/floor.cpp): instructions for the whole process
# under callgrind, writing to a pipe and to a UTF-8 terminal (a pseudo-terminal of script(1)),
# and peak resident memory; then how soon each kind of key ends its wait.
# Usage: bench/measure.sh BUILD_DIR   (`make bench` measures in build/gcc)
set -euo pipefail
build=$1
"$(dirname "$0")/../scripts/install-deps.sh" bench
cmake --build "$build" --target sequence-demo floor key-latency expected-output >&2
# The size of the program's output, from the program that prints the expected output.
size=$("$build/tests/expected-output" | wc -c)

# instructions PROGRAM [terminal]: the instructions of one run, its output to a pipe, or to a
# terminal whose locale is UTF-8.
instructions() {
    local out
    out=$(mktemp)
    if [ "${2:-}" = terminal ]; then
        LC_ALL=C.UTF-8 script -qec "valgrind --tool=callgrind --callgrind-out-file=$out $1 </dev/null 2>/dev/null" \
            /dev/null >/dev/null
    else
        valgrind --tool=callgrind --callgrind-out-file="$out" "$1" </dev/null 2>/dev/null | cat >/dev/null
    fi
    callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
    rm -f "$out"
}

# The process's own high-water mark (VmHWM), read while it waits for its key on a pipe: by then
# it has written everything. (A parent's rusage would count the parent's size at exec too.)
peak_rss_kib() {
    local scratch pid hwm
    scratch=$(mktemp -d)
    mkfifo "$scratch/keys"
    "$1" <"$scratch/keys" >"$scratch/out" &
    pid=$!
    exec {keys}>"$scratch/keys"
    while [ "$(stat -c %s "$scratch/out")" -lt "$size" ]; do sleep 0.01; done
    sleep 0.05
    hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
    echo x >&"$keys"
    exec {keys}>&-
    wait "$pid"
    rm -rf "$scratch"
    echo "$hwm"
}

program_ir=$(instructions "$build/sequence-demo")
floor_ir=$(instructions "$build/bench/floor")
program_terminal_ir=$(instructions "$build/sequence-demo" terminal)
floor_terminal_ir=$(instructions "$build/bench/floor" terminal)
program_rss=$(peak_rss_kib "$build/sequence-demo")
floor_rss=$(peak_rss_kib "$build/bench/floor")

# ratio A B: A / B to four places.
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'
}
# within RATIO GOAL: whether the ratio is at most the goal.
within() {
    awk -v r="$1" -v g="$2" 'BEGIN { exit !(r <= g) }'
}

missed=()
ir_ratio=$(ratio "$program_ir" "$floor_ir")
terminal_ratio=$(ratio "$program_terminal_ir" "$floor_terminal_ir")
rss_ratio=$(ratio "$program_rss" "$floor_rss")
printf 'instructions to a pipe: program %s, floor %s, ratio %s (goal <= 1.05)\n' "$program_ir" "$floor_ir" "$ir_ratio"
within "$ir_ratio" 1.05 || missed+=("instructions to a pipe")
printf 'instructions to a UTF-8 terminal: program %s, floor %s, ratio %s (goal <= 1.05)\n' \
    "$program_terminal_ir" "$floor_terminal_ir" "$terminal_ratio"
within "$terminal_ratio" 1.05 || missed+=("instructions to a terminal")
printf 'peak RSS KiB: program %s, floor %s, ratio %s (goal <= 1.10)\n' "$program_rss" "$floor_rss" "$rss_ratio"
within "$rss_ratio" 1.10 || missed+=("peak memory")
"$build/bench/key-latency" "$build/sequence-demo" || missed+=("key to exit")

if [ ${#missed[@]} -gt 0 ]; then
    echo "make bench: goals missed: ${missed[*]}"
    exit 1
fi
echo "make bench: every goal met (instructions ${ir_ratio}x to a pipe and ${terminal_ratio}x to a terminal, memory ${rss_ratio}x the floor, every complete key <= 5 ms)"
