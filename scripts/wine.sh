#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine as the project's scripts and tests do: in a Russian locale
# (ANSI code page 1251, OEM 866), in the project's scratch prefix, without Wine's diagnostics,
# and detached from any terminal. Wine would open its console on a terminal that it finds on any
# of its file descriptors, and the program's key wait would then wait there for a key that
# nobody means to give; so Wine gets a session of its own, /dev/null for a terminal input, and
# pipes for a terminal output, which this script copies on.
# With --env it only sets up that environment and runs the command as it is, on the terminal it
# has: for a test that runs Wine in a terminal on purpose.
# Usage: scripts/wine.sh PROGRAM.exe [ARGUMENT...]
#        scripts/wine.sh --env COMMAND [ARGUMENT...]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$top/build/windows/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
mkdir -p "$WINEPREFIX"
if [ "${1:-}" = --env ]; then
    shift
    exec "$@"
fi

[ -t 0 ] && exec </dev/null
if [ -t 2 ]; then
    exec 2> >(cat >&2)
fi
if [ -t 1 ]; then
    setsid -w wine "$@" | cat
    exit "${PIPESTATUS[0]}"
fi
exec setsid -w wine "$@"
