#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the program so that a person can read it. Its text is in code page 866, which a UTF-8
# terminal cannot show, so there it goes through luit, which translates to the terminal's
# encoding. Without a terminal the program simply runs.
# Usage: scripts/run.sh PROGRAM
set -uo pipefail

program=$1
private_luit_dir=$(dirname "$program")/luit

# A luit that knows code page 866 (luit 1.x does not), on PATH or fetched earlier.
find_luit() {
    local candidate
    for candidate in "$(command -v luit 2>/dev/null)" "$private_luit_dir/usr/bin/luit"; do
        if [ -x "$candidate" ] && "$candidate" -list 2>&1 | grep -q '^ *CP866:'; then
            echo "$candidate"
            return 0
        fi
    done
    return 1
}

# Installs Debian's luit as root, unless that would remove other packages; else unpacks the
# package into the build tree for this project's use only.
get_luit() {
    command -v apt-get >/dev/null 2>&1 || return 1
    echo "Getting luit, to show code page 866 in this UTF-8 terminal..." >&2
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq >/dev/null 2>&1
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-remove luit >/dev/null 2>&1 &&
            return 0
    fi
    local scratch
    scratch=$(mktemp -d) || return 1
    (cd "$scratch" && apt-get download -qq luit >/dev/null 2>&1) &&
        dpkg-deb -x "$scratch"/luit_*.deb "$private_luit_dir"
    local status=$?
    rm -rf "$scratch"
    return $status
}

if [ -t 0 ] && [ -t 1 ] && [ "$(locale charmap 2>/dev/null)" = "UTF-8" ]; then
    luit=$(find_luit || { get_luit && find_luit; })
    if [ -n "$luit" ]; then
        exec "$luit" -encoding CP866 -- "$program"
    fi
    echo "Hint: install luit (Debian package luit) to read this code page 866 text here." >&2
fi
exec "$program"
