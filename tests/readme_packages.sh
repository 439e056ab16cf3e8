#!/bin/sh
# SPDX-License-Identifier: MIT
# The `sudo apt-get install` line of doc/developing.md, which a reader copies, names exactly the
# packages that scripts/install-deps.sh installs for its tasks: none missing, none extra (apt's
# options aside).
# Usage: tests/readme_packages.sh SOURCE_DIR
set -eu
top=$1
document=doc/developing.md
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The words of the line and of its continuation lines (ended by a backslash), one a line.
awk '/^sudo apt-get install / { on = 1; sub(/^sudo apt-get install /, "") }
    on { more = sub(/\\$/, ""); print; if (!more) on = 0 }' "$top/$document" |
    tr -s ' ' '\n' | sed '/^$/d; /^-/d' | sort >"$scratch/document"
"$top/scripts/install-deps.sh" --print | tr -s ' ' '\n' | sed '/^$/d' | sort >"$scratch/script"

[ -s "$scratch/document" ] || { echo "$document has no 'sudo apt-get install' line"; exit 1; }
[ -s "$scratch/script" ] || { echo "install-deps.sh --print printed no package"; exit 1; }
status=0
for package in $(comm -23 "$scratch/script" "$scratch/document"); do
    echo "$document's apt-get line lacks $package, which install-deps.sh installs"
    status=1
done
for package in $(comm -13 "$scratch/script" "$scratch/document"); do
    echo "$document's apt-get line names $package, which install-deps.sh does not install"
    status=1
done
exit $status
