#!/bin/sh
# SPDX-License-Identifier: MIT
# The six lines that README.md and doc/README.md show as the program's output (the first fenced
# block of each) are the expected output, as a UTF-8 terminal is sent it.
# Usage: tests/readme_output.sh SOURCE_DIR EXPECTED_OUTPUT_PROGRAM
set -eu
top=$1
expected_output=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$expected_output" --utf-8 >"$scratch/expected"
status=0
for document in README.md doc/README.md; do
    awk '/^```/ { if (inside) exit; inside = 1; next } inside' "$top/$document" >"$scratch/shown"
    if ! cmp -s "$scratch/expected" "$scratch/shown"; then
        echo "$document shows other output than the program's:"
        diff "$scratch/expected" "$scratch/shown" || true
        status=1
    fi
done
exit $status
