#!/bin/sh
# SPDX-License-Identifier: MIT
# scripts/wine.sh's first run in a new prefix, with a WINEDEBUG that lets Wine's errors through
# (as a user's fixme-all does), and a second run there: neither writes a line to standard error
# (the program writes none), and both give the program's output alike.
# Usage: tests/windows/wine_first_run.sh WINE_SH PROGRAM.exe
set -u
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix" WINEDEBUG=fixme-all
# (the prefix's Wine server ended before the prefix goes, so that it writes nothing into it)
trap 'wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT
for run in first second; do
    if ! "$1" "$2" </dev/null >"$scratch/$run.out" 2>"$scratch/$run.err"; then
        echo "wine_first_run: the $run run failed:"
        cat "$scratch/$run.err"
        exit 1
    fi
    if [ -s "$scratch/$run.err" ]; then
        echo "wine_first_run: the $run run in a new prefix wrote to standard error:"
        cat "$scratch/$run.err"
        exit 1
    fi
done
if [ ! -s "$scratch/first.out" ] || ! cmp -s "$scratch/first.out" "$scratch/second.out"; then
    echo "wine_first_run: the program's output differs between the runs, or is empty"
    exit 1
fi
echo "wine_first_run: Wine said nothing in a new prefix's first run or its second"
