#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine as the project's scripts and tests do: in a Russian locale
# (ANSI code page 1251, OEM 866), in the project's scratch prefix (unless WINEPREFIX names
# another), without Wine's diagnostics (unless WINEDEBUG asks for some) or what it says when it
# makes or updates the prefix, and detached from any terminal. Wine would open its console on a terminal that it finds on any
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

# up_to_date: whether the prefix is as this Wine makes it, by Wine's own sign: its
# .update-timestamp holds the time of Wine's wine.inf (or says "disable"), with a Windows line
# end. Where wine.inf is not where Debian puts it, a prefix that has its registry is taken as up
# to date.
up_to_date() {
    local inf=/usr/share/wine/wine.inf stamp
    stamp=$(tr -d '\r\n' 2>/dev/null <"$WINEPREFIX/.update-timestamp") || return 1
    [ -f "$inf" ] || { [ -f "$WINEPREFIX/system.reg" ]; return; }
    [ "$stamp" = disable ] || [ "$stamp" = "$(stat -c %Y "$inf")" ]
}

# Wine makes or updates its prefix on its first run after an install or an upgrade, and says so
# on standard error, with the complaints of the programs that it starts there when there is no
# display (and WINEDEBUG lets them through): so that is done here, first, with all that it says
# discarded, under a lock, since tests side by side share the prefix.
if ! up_to_date; then
    (
        flock 9
        up_to_date || wine wineboot --update </dev/null >/dev/null 2>&1
    ) 9>"$WINEPREFIX/.sequence-demo-lock"
fi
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
