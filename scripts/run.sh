#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the program so that a person can read it, as a job of the shell it was started from: its
# exit status is the program's own, Ctrl+Z stops it and fg takes up its key wait again. Its text
# is in code page 866, as a Russian Windows console shows it; a terminal in another character set
# (`locale charmap`) shows those bytes as other characters, so the output is converted to the
# terminal's set line by line as the program writes it (each line is flushed). A set that has no
# Cyrillic letters (ASCII, as in the C locale) gets UTF-8, which nearly every terminal speaks,
# with a hint. The output is converted whatever the input is (where that is no terminal, the
# program does not wait for a key). In a CP866 terminal, and where the output goes to a pipe or a
# file, the program simply runs, its bytes raw.
# Usage: scripts/run.sh PROGRAM
set -uo pipefail

program=$1
if [ ! -t 1 ]; then
    exec "$program"
fi
charmap=$(locale charmap 2>/dev/null)
case $charmap in
CP866 | IBM866) exec "$program" ;;
esac
# The sample sentence's first letter, Cyrillic capital E in code page 866: a set that cannot
# take it cannot show the text.
if ! printf '\235' | iconv -f CP866 -t "$charmap" >/dev/null 2>&1; then
    echo "(This terminal's locale has the character set ${charmap:-none}, which has no Cyrillic" \
        "letters; showing UTF-8. For your own: LANG=C.UTF-8 make run)" >&2
    charmap=UTF-8
fi
"$program" | while IFS= read -r line; do
    printf '%s\n' "$line" | iconv -f CP866 -t "$charmap"
done
exit "${PIPESTATUS[0]}"
