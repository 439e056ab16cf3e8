#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the Windows program under Wine in a pseudo-terminal, as a user starts it in a terminal
window, and checks its key wait: it waits (still running a second after its output), a key ends
it with status 0 without being echoed, an arrow key (three bytes) ends it too, and the
terminal's settings afterwards are those from before.

Wine shows the program's code page 866 bytes in the terminal as Latin-1, which is Wine's display
and not the program's output; the output's bytes are checked through a pipe elsewhere. Here it is
only the waiting and the ending.

Usage: scripts/wine.sh --env windows_key_wait.py WINE PROGRAM.exe   (Wine's environment from there)
"""

import fcntl
import os
import select
import sys
import termios
import time

QUIET = 1.0  # the output has ended once nothing more comes for this long
LIMIT = 30.0  # the longest that Wine may take for anything here


def start(command):
    """The command on a new pseudo-terminal that becomes its controlling terminal."""
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    pid = os.fork()
    if pid == 0:
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for stream in (0, 1, 2):
            os.dup2(slave, stream)
        os.closerange(3, 256)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    return pid, master, slave, before


def read_available(master, seconds):
    """What the terminal shows within `seconds`."""
    shown = b""
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        ready, _, _ = select.select([master], [], [], left)
        if not ready:
            break
        try:
            shown += os.read(master, 4096)
        except OSError:
            break
    return shown


def wait_until_quiet(master):
    """Reads the terminal until its output has stopped; whether any came at all."""
    shown = b""
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        chunk = read_available(master, QUIET)
        if not chunk and shown:
            return True
        shown += chunk
    return False


def exit_status(pid, seconds):
    """The program's exit status, or None while it is still running after `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended == pid:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.05)


def check_key(wine, program, name, key):
    """The problems seen when `key` ends the program's wait."""
    pid, master, slave, before = start([wine, program])
    try:
        if not wait_until_quiet(master):
            return [f"{name}: the program showed nothing"]
        if exit_status(pid, 1.0) is not None:
            return [f"{name}: the program ended without a key"]
        os.write(master, key)
        status = exit_status(pid, LIMIT)
        after = read_available(master, 0.5)
        problems = []
        if status is None:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            return [f"{name}: the key did not end the wait"]
        if status != 0:
            problems.append(f"{name}: exit status {status}")
        if key.lstrip(b"\x1b") in after:
            problems.append(f"{name}: the key was echoed: {after!r}")
        if termios.tcgetattr(slave) != before:
            problems.append(f"{name}: the terminal's settings were not restored")
        return problems
    finally:
        os.close(master)
        os.close(slave)


def main():
    wine, program = sys.argv[1:3]
    problems = check_key(wine, program, "letter", b"x") + check_key(wine, program, "Up", b"\x1b[A")
    for problem in problems:
        print(f"windows_key_wait: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
