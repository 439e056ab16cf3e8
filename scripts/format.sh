#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Formats every C++ file of the tree with .clang-format, or with --check only says which differ
# (and fails if any does).
# Usage: scripts/format.sh [--check]   (`make format` formats; `make check` checks)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh format
if [ "${1:-}" = --check ]; then
    git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
else
    git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format -i
fi
