#!/bin/sh
# SPDX-License-Identifier: MIT
# The developers' guide's map of scripts/ names every file in the folder, each once, and nothing
# that is not there.
# Usage: tests/scripts_map.sh SOURCE_DIR
set -eu
top=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

ls "$top/scripts" | sort >"$scratch/files"
awk '/^`scripts\/` holds/ { on = 1 } on && /^\| / && !/^\| kind / && !/^\|---/ {
        n = split($0, cells, "|"); print cells[n - 1] }
    on && /^$/ && seen++ { exit }' "$top/doc/developing.md" |
    grep -oE '`[^`]+`' | tr -d '`' | sort >"$scratch/mapped"
[ -s "$scratch/mapped" ] || { echo "doc/developing.md has no map of scripts/"; exit 1; }
sort -u "$scratch/mapped" >"$scratch/named"
status=0
for name in $(comm -23 "$scratch/files" "$scratch/named"); do
    echo "doc/developing.md's map of scripts/ lacks $name"
    status=1
done
for name in $(comm -13 "$scratch/files" "$scratch/named"); do
    echo "doc/developing.md's map of scripts/ names $name, which scripts/ lacks"
    status=1
done
for name in $(uniq -d "$scratch/mapped"); do
    echo "doc/developing.md's map of scripts/ names $name more than once"
    status=1
done
[ "$status" -ne 0 ] || echo "doc/developing.md's map names each of the $(wc -l <"$scratch/files") files of scripts/ once"
exit $status
