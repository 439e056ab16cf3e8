#!/bin/sh
# SPDX-License-Identifier: MIT
# `make help` names every target of the Makefile and every variable that the Makefile reads, and
# every target and variable that the documents and CI use with make: a make command in the
# documents' code (`make dist`, `DEB_BUILD_OPTIONS=nocheck make reproducible`, a line of a code
# block), a variable given alone there (`CLEAN_ROOM_CHECKS=newcomer`), and each step of CI's
# lanes, which CI makes. A target that help gives with a % stands for each that it matches.
# Usage: tests/make_help.sh SOURCE_DIR
set -eu
top=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

make -s --no-print-directory -C "$top" help >"$scratch/help"
sed -n 's/^  make \([^ ]*\) .*/\1/p' "$scratch/help" >"$scratch/targets"
sed -n '/^Variables/,$ s/^  \([A-Z][A-Z0-9_]*\) .*/\1/p' "$scratch/help" >"$scratch/variables"
[ -s "$scratch/targets" ] || { echo "make help lists no target"; exit 1; }
[ -s "$scratch/variables" ] || { echo "make help lists no variable"; exit 1; }

# What the Makefile has: the targets of its rules (but for files, which have a / in them), and
# the variables that it reads (but for make's own).
sed -n 's/^\([a-z][a-z0-9%-]*\):.*/target \1 the Makefile/p' "$top/Makefile" >"$scratch/used"
grep -oE '\$\([A-Z][A-Z0-9_]*\)' "$top/Makefile" | tr -d '$()' | grep -v '^MAKE' |
    sed 's/.*/variable & the Makefile/' >>"$scratch/used"

# What the documents use: the make commands in their code spans and code blocks (a code span
# may go on over a line's end), and the variables given alone in a code span.
for document in "$top/README.md" "$top"/doc/*.md; do
    name=${document#"$top/"}
    {
        awk '/^```/ { code = !code; next } !code' "$document" | tr '\n' ' ' | grep -oE '`[^`]+`' |
            tr -d '`'
        awk '/^```/ { code = !code; next } code' "$document"
    } | awk -v where="$name" '
        /^[A-Z][A-Z0-9_]*=[^ ]*$/ { sub(/=.*/, ""); print "variable", $0, where; next }
        /^([A-Z][A-Z0-9_]*=[^ ]* +)*make( |$)/ {
            target = ""
            for (i = 1; i <= NF; i++) {
                if ($i == "#") break
                if ($i ~ /^[A-Z][A-Z0-9_]*=/) { sub(/=.*/, "", $i); print "variable", $i, where }
                else if (seen_make && target == "" && $i ~ /^[a-z]/) target = $i
                if ($i == "make") seen_make = 1
            }
            seen_make = 0
            if (target != "") print "target", target, where
        }' >>"$scratch/used"
done

# CI's steps, each a target that it makes (but in a source archive, which has no CI).
if [ -f "$top/.ci/run" ]; then
    lanes=$(awk '/^lanes=\(/ { on = 1; sub(/^lanes=\(/, "") } on { done = sub(/\).*/, ""); print }
        on && done { exit }' "$top/.ci/run" | tr '\n' ' ')
    [ -n "$(echo "$lanes" | tr -d ' ')" ] ||
        { echo ".ci/run has no 'lanes=(...)' that names the targets it makes"; exit 1; }
    echo "$lanes" | tr -s ' +' '\n' | sed '/^$/d; s/.*/target & .ci\/run/' >>"$scratch/used"
fi

# listed FILE NAME: whether help lists NAME among FILE's names, or a pattern that matches it.
listed() {
    while read -r listed_name; do
        case $2 in $(echo "$listed_name" | sed 's/%/*/')) return 0 ;; esac
    done <"$1"
    return 1
}

status=0
# The shell's and the system's own variables are not the project's to list.
while read -r kind used where; do
    case $kind:$used in
    variable:LANG | variable:LC_* | variable:TERM | variable:PATH | variable:HOME) continue ;;
    esac
    if ! listed "$scratch/${kind}s" "$used"; then
        echo "make help lacks the $kind $used, which $where uses"
        status=1
    fi
done <"$scratch/used"
[ "$status" -ne 0 ] ||
    echo "make help lists every target and variable of the Makefile, the documents and CI"
exit $status
