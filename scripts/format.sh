#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats every C++ file of the tree with .clang-format and names those that it changed, or with
# --check only says which differ (and fails if any does).
# Usage: scripts/format.sh [--check]   (`make format` formats; `make check` checks)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh format
if [ "${1:-}" = --check ]; then
    git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
    exit
fi
# What changed is what no longer has the checksum that it had before.
before=$(git ls-files -z -- '*.cpp' '*.h' | xargs -0 sha256sum)
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format -i
mapfile -t changed < <(sha256sum --check --quiet <<<"$before" 2>/dev/null | sed -n 's/: FAILED$//p')
case ${#changed[@]} in
0) echo "make format: every C++ file was formatted already" ;;
1) echo "make format: formatted ${changed[0]}" ;;
*) echo "make format: formatted ${#changed[@]} files:" && printf '  %s\n' "${changed[@]}" ;;
esac
