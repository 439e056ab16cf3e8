#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a command as a person typing it would: on a pseudo-terminal that is its controlling
terminal and all three of its standard streams. What it shows is passed on; it must end by itself
within the limit, or it is killed and this fails. A script that finishes from a pipe may still
hang in a terminal (a program it starts that waits there for a key), which is what this catches.

Usage: run_in_terminal.py SECONDS COMMAND [ARGUMENT...]
"""

import sys
import time

from support.terminal import Terminal


def main():
    limit, command = float(sys.argv[1]), sys.argv[2:]
    deadline = time.monotonic() + limit
    with Terminal(command) as terminal:
        while (left := deadline - time.monotonic()) > 0:
            shown = terminal.read(min(left, 0.2))
            if shown:
                sys.stdout.buffer.write(shown)
                sys.stdout.flush()
                continue
            status = terminal.exit_status(0)
            if status is not None:
                sys.stdout.buffer.write(terminal.read(0.1))
                sys.stdout.flush()
                return status
    print(f"run_in_terminal: {' '.join(command)} did not end within {limit:.0f} s in a terminal",
          file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
