#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the Windows program under Wine in a pseudo-terminal, as a user starts it in a terminal
window, and checks its key wait: it waits (still running a second after its output), a key ends
it with status 0 without being echoed, an arrow key (three bytes) ends it too, and the
terminal's settings afterwards are those from before.

What the terminal shows of the output is checked by consoles.py, its bytes through a pipe by
the Windows tests; here it is only the waiting and the ending.

Usage: scripts/wine.sh --env key_wait.py WINE PROGRAM.exe   (Wine's environment from there)
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.terminal import Terminal  # noqa: E402

QUIET = 1.0  # the output has ended once nothing more comes for this long
LIMIT = 30.0  # the longest that Wine may take for anything here


def check_key(wine, program, name, key):
    """The problems seen when `key` ends the program's wait."""
    with Terminal([wine, program]) as terminal:
        if not terminal.read_until_quiet(QUIET, LIMIT):
            return [f"{name}: the program showed nothing"]
        if terminal.exit_status(1.0) is not None:
            return [f"{name}: the program ended without a key"]
        terminal.send([(key, 0)])
        status = terminal.exit_status(LIMIT)
        after = terminal.read(0.5)
        if status is None:
            return [f"{name}: the key did not end the wait"]
        problems = []
        if status != 0:
            problems.append(f"{name}: exit status {status}")
        if key.lstrip(b"\x1b") in after:
            problems.append(f"{name}: the key was echoed: {after!r}")
        if terminal.settings() != terminal.before:
            problems.append(f"{name}: the terminal's settings were not restored")
        return problems


def main():
    wine, program = sys.argv[1:3]
    problems = check_key(wine, program, "letter", b"x") + check_key(wine, program, "Up", b"\x1b[A")
    for problem in problems:
        print(f"key_wait: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
