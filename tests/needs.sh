#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a test that needs a tool, or skips it (exit status 77, which ctest counts as skipped) with
# the reason where that tool is missing, as in a packager's minimal build root.
# Usage: tests/needs.sh TOOL PACKAGE COMMAND [ARGUMENT...]   (PACKAGE: Debian's, that brings it)
tool=$1
package=$2
shift 2
if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is missing (Debian's $package)"
    exit 77
fi
exec "$@"
