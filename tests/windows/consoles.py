#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What Wine's two consoles show of the Windows program, as a person sees it there: the six
lines of the expected output, in Russian, after which a typed key ends the program with status 0.

  terminal  `wine sequence-demo.exe` typed in a UTF-8 terminal, which Wine makes the program's
            console: run on a pseudo-terminal of the test's own and read through a model of the
            screen (Wine's console moves the cursor and erases with escape sequences).
  window    `wine start sequence-demo.exe`, what a double-click does: Wine's own console window,
            on an X server of the test's own (Xvfb). console-text.exe reads the window's text
            back from the console itself and then types the key.
  file      `wine sequence-demo.exe > out.txt` typed in that terminal: the console is the input's
            alone, and the file gets the bytes that a pipe gets, with their "\r\n" line ends.

The expected lines are those that the expected-output program prints, in code page 866.

Usage: scripts/wine.sh --env consoles.py terminal|file WINE PROGRAM.exe EXPECTED-OUTPUT.exe
       scripts/wine.sh --env consoles.py window WINE PROGRAM.exe EXPECTED-OUTPUT.exe CONSOLE-TEXT.exe
Exit status 77, the test skipped, with the reason, where the window's Xvfb is missing.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from support.screen import screen_lines  # noqa: E402
from support.terminal import Terminal  # noqa: E402
from support.x_server import x_server  # noqa: E402

QUIET = 1.0  # the output has ended once nothing more comes for this long
LIMIT = 60  # the longest, in seconds, that Wine may take for anything here
SKIPPED = 77


def shown_lines(lines):
    """The lines without the empty ones at the end, which a screen does not show apart."""
    lines = list(lines)
    while lines and not lines[-1]:
        lines.pop()
    return lines


def expected_lines(wine, expected_output, environment=None):
    """The expected output's lines, in Unicode, from the program that states it."""
    printed = subprocess.run([wine, expected_output], env=environment, stdin=subprocess.DEVNULL,
                             capture_output=True, check=True, timeout=LIMIT, start_new_session=True)
    return shown_lines(printed.stdout.decode("cp866").replace("\r\n", "\n").split("\n"))


def compare(where, shown, expected):
    if shown == expected:
        return []
    return [f"{where} shows:\n" + "\n".join(shown) + "\ninstead of:\n" + "\n".join(expected)]


def in_terminal_console(wine, program, expected_output):
    """The problems seen in the program's run in a terminal."""
    expected = expected_lines(wine, expected_output)
    with Terminal([wine, program]) as terminal:
        shown = terminal.read_until_quiet(QUIET, LIMIT)
        problems = compare("the terminal", shown_lines(screen_lines(shown)), expected)
        if terminal.exit_status(0) is not None:
            return problems + ["the program ended without a key"]
        terminal.send([(b"x", 0)])
        status = terminal.exit_status(LIMIT)
        if status != 0:
            problems.append("the key did not end the wait" if status is None else f"exit status {status}")
        return problems


def in_file_from_terminal(wine, program, expected_output):
    """The problems seen in the program's run in a terminal with its output to a file."""
    expected = subprocess.run([wine, expected_output], stdin=subprocess.DEVNULL, capture_output=True,
                              check=True, timeout=LIMIT, start_new_session=True).stdout
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "out.txt")
        with Terminal(["/bin/sh", "-c", 'exec "$0" "$1" >"$2"', wine, program, path]) as terminal:
            # The file is whole once it has stopped growing; a key typed before Wine's console
            # reads the terminal may be lost, so it is typed again until the program ends.
            deadline = time.monotonic() + LIMIT
            size, changed = 0, time.monotonic()
            while time.monotonic() < deadline and not (size and time.monotonic() - changed >= QUIET):
                time.sleep(0.1)
                if os.path.exists(path) and os.path.getsize(path) != size:
                    size, changed = os.path.getsize(path), time.monotonic()
            status = None
            while status is None and time.monotonic() < deadline:
                terminal.send([(b"x", 0)])
                status = terminal.exit_status(1.0)
        with open(path, "rb") as file:
            written = file.read()
    problems = []
    if written != expected:
        crlf = written.count(b"\r\n")
        bare = written.count(b"\n") - crlf
        problems.append(f"the file holds {len(written)} bytes, {crlf} CRLF and {bare} bare LF line ends, "
                        f"not the {len(expected)} bytes of a pipe")
    if status != 0:
        problems.append("the key did not end the wait" if status is None else f"exit status {status}")
    return problems


def in_window(wine, program, expected_output, console_text):
    """The problems seen in the program's run in Wine's console window."""
    # Wine's desktop process keeps the X server that it first met for as long as its prefix's
    # wineserver runs: so a prefix of this test's own, whose server ends before the X server.
    environment = dict(os.environ, WINEPREFIX=os.environ["WINEPREFIX"] + "-window")
    subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL, check=False)
    with x_server() as environment["DISPLAY"]:
        try:
            expected = expected_lines(wine, expected_output, environment)
            # A copy of its own, which console-text.exe finds by its path among the processes.
            with tempfile.TemporaryDirectory() as folder:
                copy = shutil.copy(program, folder)
                path = subprocess.run([wine, "winepath", "-w", copy], env=environment, stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, check=True, timeout=LIMIT).stdout.strip()
                started = subprocess.Popen([wine, "start", "/wait", "/unix", copy], env=environment,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, start_new_session=True)
                try:
                    shown = subprocess.run([wine, console_text, path], env=environment, stdin=subprocess.DEVNULL,
                                           capture_output=True, timeout=LIMIT, start_new_session=True)
                    status = started.wait(timeout=LIMIT)
                finally:
                    if started.poll() is None:
                        started.kill()
                        started.wait()
        finally:
            subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL, check=False)
    if shown.returncode != 0:
        return [shown.stderr.decode(errors="replace").strip() or f"console-text: status {shown.returncode}"]
    problems = compare("Wine's console window", shown_lines(shown.stdout.decode("utf-8").splitlines()), expected)
    if status != 0:
        problems.append(f"exit status {status}")
    return problems


def main():
    case, wine, program, expected_output = sys.argv[1:5]
    if case == "terminal":
        problems = in_terminal_console(wine, program, expected_output)
    elif case == "file":
        problems = in_file_from_terminal(wine, program, expected_output)
    elif shutil.which("Xvfb") is None:
        print("consoles: skipped: Xvfb, the X server for Wine's console window, is missing (Debian's xvfb)")
        return SKIPPED
    else:
        problems = in_window(wine, program, expected_output, sys.argv[5])
    for problem in problems:
        print(f"consoles: {case}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
