#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The end-to-end test in a real terminal window (tests/xterm_test.py): xterm on a virtual X
# display of its own with an interactive bash, the program run there directly and through
# `make run`, keys, clicks and pastes sent as X events; bash tells the status, what reached it
# and the terminal's settings.
# Usage: scripts/test-xterm.sh   (`make test-xterm` runs it once the program is built)
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh xterm || exit 1
exec python3 tests/xterm_test.py . build/gcc/sequence-demo
