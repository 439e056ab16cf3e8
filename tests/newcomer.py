#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a command as a newcomer types `make run` in a UTF-8 terminal window: on a pseudo-terminal
of its own, and checks what the terminal shows: the six lines of the expected output, readable,
after whatever the build and the installs print before them. Once they are there and the output
has stopped, it types a key, which must end the command with status 0. What the terminal showed
is passed on.

Usage: newcomer.py EXPECTED_OUTPUT COMMAND [ARGUMENT...]
  EXPECTED_OUTPUT: the file of the expected lines, in code page 866 (tests/fixtures/expected-output)
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support.screen import screen_lines  # noqa: E402
from support.terminal import Terminal  # noqa: E402

QUIET = 2.0  # the program waits once nothing more has come for this long after its lines
LIMIT = 900.0  # the longest that the build and the installs before it may take


def shows(lines, expected):
    """Whether the expected lines stand one after another somewhere on the screen."""
    return any(lines[start:start + len(expected)] == expected for start in range(len(lines)))


def main():
    expected_output, command = sys.argv[1], sys.argv[2:]
    with open(expected_output, "rb") as file:
        printed = file.read()
    expected = printed.decode("cp866").split("\n")[:-1]
    expected = expected[:max(i for i, line in enumerate(expected) if line) + 1]  # the screen's end
    with Terminal(command) as terminal:
        shown = b""
        quiet_since = time.monotonic()
        deadline = quiet_since + LIMIT
        while time.monotonic() < deadline:
            chunk = terminal.read(0.2)
            if chunk:
                shown += chunk
                sys.stdout.buffer.write(chunk)
                sys.stdout.flush()
                quiet_since = time.monotonic()
            elif terminal.exit_status(0) is not None:
                print("\nnewcomer: the command ended before a key, without the six lines", file=sys.stderr)
                return 1
            elif time.monotonic() - quiet_since > QUIET and shows(screen_lines(shown), expected):
                break
        else:
            print(f"\nnewcomer: no six readable lines within {LIMIT:.0f} s", file=sys.stderr)
            return 1
        terminal.send([(b"x", 0)])
        status = terminal.exit_status(30)
        sys.stdout.buffer.write(terminal.read(0.2))
        if status != 0:
            print(f"\nnewcomer: the key {'did not end it' if status is None else f'ended it with status {status}'}",
                  file=sys.stderr)
            return 1
    print("\nnewcomer: the six lines were readable, and a key ended it with status 0")
    return 0


if __name__ == "__main__":
    sys.exit(main())
