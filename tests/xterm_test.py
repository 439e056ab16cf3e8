#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The program in a real terminal window: xterm on a virtual X display of its own (Xvfb's
-displayfd, so that it never takes another's), an interactive bash in it, and keys, clicks and
pastes sent as X events, through XTEST with the window focused (xterm ignores events sent to a
window). For the program run directly and through `make run`, bash itself tells what happened:
the exit status, what reached it after the program (commands it ran, what stands on its command
line) and the terminal's settings. Exits 77, saying why, where a tool it needs is missing.

Usage: xterm_test.py SOURCE_DIR PROGRAM
"""

import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support.x_server import x_server  # noqa: E402

TOOLS = ("Xvfb", "xterm", "xdotool", "xsel", "bash", "make")
# A paste of lines of commands that must never run, 3 KB, which xterm writes in pieces of 128
# bytes. (A first paste of over 4 KB from xsel does not reach xterm here.)
PASTE = "".join(f"echo LEAK{i}; " + ("\n" if i % 8 == 7 else "") for i in range(240)) + "\n"
STOPPED = 128 + 20  # bash's status for a job that SIGTSTP stopped


class XtermEnded(RuntimeError):
    """xterm ended before its window showed."""


class Bash:
    """An interactive bash in an xterm, which logs its status and the terminal's settings at
    every prompt, and its command line when Ctrl+T is typed."""

    def __init__(self, display, scratch, source, program):
        self.env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8")
        for name in ("LC_ALL", "LC_CTYPE", "MAKEFLAGS", "MAKELEVEL"):
            self.env.pop(name, None)
        self.log = os.path.join(scratch, "log")
        self.program = os.path.realpath(program)
        rc = os.path.join(scratch, "rc")
        with open(rc, "w", encoding="utf-8") as out:
            out.write(f"""PS1='$ '
PROMPT_COMMAND='printf "prompt %s %s\\n" "$?" "$(stty -g)" >>{self.log}'
bind -x '"\\C-t": printf "line %q\\n" "$READLINE_LINE" >>{self.log}'
cd {source}
""")
        open(self.log, "w", encoding="utf-8").close()
        self.seen = 0
        self.errors = os.path.join(scratch, "xterm.errors")
        with open(self.errors, "w", encoding="utf-8") as errors:
            self.xterm = subprocess.Popen(
                ["xterm", "-geometry", "100x30+0+0", "-e", "bash", "--noprofile", "--rcfile", rc, "-i"],
                env=self.env, stderr=errors)
        window = self.window()
        self.tool("xdotool", "windowfocus", "--sync", window)
        self.tool("xdotool", "mousemove", "--window", window, "100", "100")
        self.settings = self.prompt()[1]

    def window(self, limit=30.0):
        """xterm's window, once it shows; a failure that says why where xterm ends instead."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self.xterm.poll() is not None:
                with open(self.errors, encoding="utf-8") as errors:
                    raise XtermEnded(f"xterm ended at once, with status {self.xterm.returncode}: "
                                     f"{errors.read().strip()}")
            # Only a window that shows can take the focus: xterm makes its window before it maps it.
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.xterm.pid)],
                                   env=self.env, capture_output=True, text=True, timeout=30, check=False)
            if found.returncode == 0 and found.stdout.split():
                return found.stdout.split()[0]
            time.sleep(0.1)
        raise RuntimeError(f"xterm showed no window within {limit:.0f} s")

    def close(self):
        self.xterm.kill()
        self.xterm.wait()

    def tool(self, *command, stdin=None):
        return subprocess.run(command, env=self.env, check=True, capture_output=True, text=True,
                              input=stdin, timeout=30).stdout

    def entries(self):
        with open(self.log, encoding="utf-8") as log:
            return log.read().splitlines()[self.seen:]

    def prompt(self, limit=20.0):
        """The status and the terminal's settings at bash's next prompt."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if entries := self.entries():
                self.seen += 1
                kind, status, settings = entries[0].split(" ", 2)
                assert kind == "prompt", f"bash said {entries[0]!r} where a prompt was due"
                return int(status), settings
            time.sleep(0.02)
        raise AssertionError(f"bash gave no prompt within {limit:.0f} s")

    def type(self, text):
        self.tool("xdotool", "type", "--delay", "10", text)
        self.tool("xdotool", "key", "Return")

    def key(self, *keys):
        self.tool("xdotool", "key", *keys)

    def click(self):
        self.tool("xdotool", "click", "1")

    def paste(self, text):
        """Pastes `text` from the primary selection, as Shift+Insert does."""
        owner = subprocess.Popen(["xsel", "--nodetach", "--primary", "--input"], env=self.env,
                                 stdin=subprocess.PIPE, text=True)
        owner.stdin.write(text)
        owner.stdin.close()
        try:
            time.sleep(0.3)
            self.key("shift+Insert")
            time.sleep(0.3)
        finally:
            owner.terminate()
            owner.wait()

    def program_waits(self, limit=20.0):
        """Waits until the program runs with its terminal in key mode."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    if os.readlink(f"/proc/{pid}/exe") != self.program:
                        continue
                    with open(os.readlink(f"/proc/{pid}/fd/0"), "rb", buffering=0) as tty:
                        if not termios.tcgetattr(tty)[3] & termios.ICANON:
                            return
                except OSError:
                    continue
            time.sleep(0.02)
        raise AssertionError("the program is not in its key wait")

    def received(self):
        """What reached bash after the program: the commands it ran, and its command line."""
        time.sleep(0.5)
        self.key("ctrl+t")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            entries = self.entries()
            lines = [entry for entry in entries if entry.startswith("line ")]
            if lines:
                self.seen += len(entries)
                return sum(entry.startswith("prompt ") for entry in entries), lines[0][5:]
            time.sleep(0.02)
        raise AssertionError("bash did not show its command line")


def stop_and_go_on(bash):
    """Ctrl+Z, which must give bash its prompt with a stopped job; then fg and a key."""
    bash.key("ctrl+z")
    status, _ = bash.prompt()
    assert status == STOPPED, f"Ctrl+Z gave status {status}, not a stopped job's {STOPPED}"
    bash.type("fg")
    bash.program_waits()
    bash.key("x")


def click_then_key(bash):
    """A click, whose reports must not end the wait; then a key."""
    bash.click()
    time.sleep(0.3)
    bash.program_waits(limit=0.5)
    bash.key("x")


# How the program is started: its command, before which a mode may be switched on.
RUNS = {"the program": "{program}", "make run": "make run"}
# Each case: its name, what is typed before the program, what the user does then, and the
# statuses that bash may see. Ctrl+C signals make as well as the program: make ends by the signal
# too (130), or, where the program's end reaches it before its own signal does, reports its recipe
# interrupted and exits 2.
CASES = [
    ("a key", "", lambda bash: bash.key("x"), (0,)),
    ("a paste", "", lambda bash: bash.paste(PASTE), (0,)),
    ("Ctrl+C", "", lambda bash: bash.key("ctrl+c"), (130, 2)),
    ("Ctrl+Z, fg, a key", "", stop_and_go_on, (0,)),
    ("a bracketed paste", r"printf '\e[?2004h'; ", lambda bash: bash.paste(PASTE), (0,)),
    ("a click, a key", r"printf '\e[?1000h'; ", click_then_key, (0,)),
]
# What switches those modes off again, so that the next case starts as the first did.
MODES_OFF = r"printf '\e[?2004l\e[?1000l'"


def run_case(bash, command, before, act, expected):
    """Runs one case; gives what went wrong, if anything. Only make may end with a status of its
    own, where the case gives two: the program itself must end with the first."""
    bash.type(before + command)
    bash.program_waits()
    act(bash)
    status, settings = bash.prompt()
    faults = []
    allowed = expected if command.startswith("make ") else expected[:1]
    if status not in allowed:
        faults.append(f"status {status}, not {' or '.join(map(str, allowed))}")
    ran, line = bash.received()
    if ran:
        faults.append(f"bash ran {ran} commands after the program")
    if line not in ("''", ""):
        faults.append(f"bash's command line holds {line[:60]}")
    if settings != bash.settings:
        faults.append("the terminal's settings are not as before")
    if before:
        bash.type(MODES_OFF)
        bash.prompt()
    return faults


@contextlib.contextmanager
def bash_in_xterm(scratch, source, program, tries=3):
    """A Bash in an xterm on a display of its own, for as long as the block lasts. Now and then
    (twice in some 50 starts here) xterm cannot open the display that Xvfb has just named, and
    ends before the program has run; that start is made again with a new X server, and after
    the last try xterm's reason is the failure's."""
    for attempt in range(1, tries + 1):
        with x_server() as display:
            try:
                bash = Bash(display, scratch, source, program)
            except XtermEnded as ended:
                if attempt == tries:
                    raise
                print(f"xterm_test: starting again: {str(ended).splitlines()[-1]}", flush=True)
                continue
            try:
                yield bash
            finally:
                bash.close()
            return


def main():
    source, program = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print(f"xterm_test: skipped: no {', '.join(missing)}")
        return 77
    failed = 0
    with tempfile.TemporaryDirectory() as scratch, bash_in_xterm(scratch, source, program) as bash:
        for run, command in RUNS.items():
            for name, before, act, expected in CASES:
                began = time.monotonic()
                try:
                    faults = run_case(bash, command.format(program=program), before, act, expected)
                except AssertionError as error:
                    faults = [str(error)]
                verdict = "FAILED: " + "; ".join(faults) if faults else "ok"
                print(f"{run:12} {name:20} {verdict} ({time.monotonic() - began:.1f} s)", flush=True)
                failed += bool(faults)
                if faults and "within" in faults[-1]:
                    raise SystemExit(1)  # bash is stuck: the rest cannot run
    print(f"xterm test: {'FAILED' if failed else 'passed'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
