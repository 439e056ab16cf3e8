#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the program so that a person can read it. Its text is in code page 866, as a Russian
# Windows console shows it; a terminal in another character set (`locale charmap`) shows those
# bytes as other characters. So in a UTF-8 terminal it runs through luit, which translates code
# page 866 to UTF-8 (luit speaks UTF-8 to the terminal, whatever the locale); in a terminal of
# another set, or without luit, its output is converted with iconv line by line as it comes (each
# line is flushed); in a CP866 terminal, and without a terminal, it simply runs.
# Usage: scripts/run.sh PROGRAM
set -uo pipefail

program=$1
private_luit_dir=$(dirname "$program")/luit
# Why luit could not be had, kept so that a later run does not try again.
luit_unavailable=$(dirname "$program")/luit.unavailable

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
# package into the build tree for this project's use only. Says why, and notes it, if neither
# works.
get_luit() {
    [ ! -e "$luit_unavailable" ] || return 1
    command -v apt-get >/dev/null 2>&1 || { echo "apt-get is missing" >"$luit_unavailable"; return 1; }
    echo "Getting luit, to show code page 866 in this UTF-8 terminal..." >&2
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq >/dev/null 2>&1
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-remove luit >/dev/null 2>&1 &&
            return 0
    fi
    local scratch status
    scratch=$(mktemp -d) || return 1
    if (cd "$scratch" && apt-get download -qq luit) >"$scratch/apt.log" 2>&1 &&
        dpkg-deb -x "$scratch"/luit_*.deb "$private_luit_dir" 2>>"$scratch/apt.log"; then
        status=0
    else
        status=1
        grep -v '^W: Download is performed unsandboxed' "$scratch/apt.log" >"$luit_unavailable"
        [ -s "$luit_unavailable" ] || echo "apt-get download luit failed" >"$luit_unavailable"
    fi
    rm -rf "$scratch"
    return $status
}

# Runs the program with its output converted from code page 866 to `charmap` line by line, so
# that each line shows the moment the program writes it; the key wait reads the terminal as ever.
run_converted() {
    local charmap=$1 line
    LC_ALL=C "$program" | while IFS= read -r line; do
        printf '%s\n' "$line" | iconv -f CP866 -t "$charmap"
    done
    exit "${PIPESTATUS[0]}"
}

charmap=$(locale charmap 2>/dev/null)
if [ ! -t 0 ] || [ ! -t 1 ]; then
    exec "$program"
fi
case $charmap in
CP866 | IBM866) exec "$program" ;;
UTF-8)
    luit=$(find_luit || { get_luit && find_luit; })
    [ -z "$luit" ] || exec "$luit" -encoding CP866 -- "$program"
    echo "(No luit here: $(head -n 1 "$luit_unavailable" 2>/dev/null || echo "it does not know CP866");" \
        "converting with iconv instead. To fetch it again: rm $luit_unavailable)" >&2
    ;;
esac
if iconv -f CP866 -t "$charmap" </dev/null >/dev/null 2>&1; then
    run_converted "$charmap"
fi
echo "Hint: this terminal's character set, $charmap, is one that iconv cannot convert code page" \
    "866 to; for a file to read elsewhere: $program </dev/null | iconv -f CP866 -t UTF-8" >&2
exec "$program"
