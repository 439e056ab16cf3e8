#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a command as a person typing it would: on a pseudo-terminal that is its controlling
terminal and all three of its standard streams. What it shows is passed on; it must end by itself
within the limit, or it is killed and this fails. A script that finishes from a pipe may still
hang in a terminal (a program it starts that waits there for a key), which is what this catches.

Usage: in_terminal.py SECONDS COMMAND [ARGUMENT...]
"""

import os
import select
import signal
import sys
import time


def main():
    limit, command = float(sys.argv[1]), sys.argv[2:]
    pid, terminal = os.forkpty()
    if pid == 0:
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    deadline = time.monotonic() + limit
    while (left := deadline - time.monotonic()) > 0:
        ready, _, _ = select.select([terminal], [], [], min(left, 1.0))
        if ready:
            try:
                shown = os.read(terminal, 65536)
            except OSError:  # the terminal is gone with the command
                shown = b""
            if shown:
                sys.stdout.buffer.write(shown)
                sys.stdout.flush()
                continue
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended == pid:
            return os.waitstatus_to_exitcode(status)
    os.killpg(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    print(f"in_terminal: {' '.join(command)} did not end within {limit:.0f} s in a terminal", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
