#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes the key decoder with libFuzzer for a bounded time, from the small corpus committed in
# tests/fuzz/corpus/ (copied into a scratch corpus first, so that what the fuzzer finds stays out
# of the tree). A breach of the decoder's rules stops it with the input that caused it, kept in
# build/fuzz/, and fails.
# Usage: scripts/fuzz.sh [SECONDS]   (`make fuzz` runs it for 60 s)
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
. scripts/lib.sh
seconds=${1:-60}
scripts/install-deps.sh fuzz || exit 1
configured fuzz >/dev/null && cmake --build --preset fuzz >/dev/null || exit 1
corpus=build/fuzz/corpus
rm -rf "$corpus" build/fuzz/crash-*
mkdir -p "$corpus"
cp tests/fuzz/corpus/* "$corpus/"

# runs: how many inputs libFuzzer tried, from its last line.
runs() {
    sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/make fuzz: \1 inputs in \2 s, no breach/p'
}

# breach: what libFuzzer said of the breach, without its progress lines.
breach() {
    grep -v '^#[0-9]' | tail -n 25
    echo "make fuzz: FAILED: a breach of the decoder's rules; the input is in build/fuzz/crash-*"
}

# Inputs beyond one byte more than the longest answer are cut there by the target, so none are
# tried: CMake writes that length from the code (decoder.h's kLongestAnswer) beside the target.
max_len=$(cat build/fuzz/tests/fuzz/max-len) || exit 1
LOGGED_FILTER=runs LOGGED_FAILED_FILTER=breach logged build/fuzz/fuzz.log \
    build/fuzz/tests/fuzz/key-fuzz -max_total_time="$seconds" -max_len="$max_len" \
    -artifact_prefix=build/fuzz/ "$corpus"
