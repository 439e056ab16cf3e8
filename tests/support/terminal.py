# SPDX-License-Identifier: MIT
"""A command on a pseudo-terminal of its own, as it would run in a terminal window: the scripts'
twin of terminal.h. The harness keeps both ends, so that it can send input, read what the
terminal shows, and look at the terminal's settings after the command has gone. Input goes as
writes, each some time after the one before, as a key over a slow link, a paste in pieces or
reports some time apart come; a harness that drives a real terminal window can offer the same.
"""

import fcntl
import os
import select
import signal
import termios
import time


def session_processes(session):
    """The processes of `session` that are still alive (zombies, which have ended, left out)."""
    members = []
    for name in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{name}/stat", encoding="ascii", errors="replace") as stat:
                # "pid (name) state ppid group session ...": the name ends at the last parenthesis.
                state, _, _, its_session = stat.read().rsplit(")", 1)[1].split()[:4]
        except (OSError, ValueError, IndexError):
            continue  # no process, or gone meanwhile
        if int(its_session) == session and state not in ("Z", "X"):
            members.append(int(name))
    return members


class Terminal:
    """The command on a new pseudo-terminal that is its controlling terminal and all three of its
    standard streams, in a session of its own."""

    def __init__(self, command):
        self.master, self.slave = os.openpty()
        self.before = termios.tcgetattr(self.slave)
        self.pid = os.fork()
        self.session = self.pid  # the command's session and process group: its pid
        if self.pid == 0:
            os.setsid()
            fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
            for stream in (0, 1, 2):
                os.dup2(self.slave, stream)
            os.closerange(3, 256)
            try:
                os.execvp(command[0], command)
            finally:
                os._exit(127)

    def send(self, writes):
        """Sends each (bytes, seconds after the write before) in turn; the time of the last."""
        last = time.monotonic()
        for data, after in writes:
            if after > 0:
                time.sleep(after)
            last = time.monotonic()
            os.write(self.master, data)
        return last

    def read(self, seconds):
        """What the terminal shows within `seconds`."""
        shown = b""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            ready, _, _ = select.select([self.master], [], [], left)
            if not ready:
                break
            shown += os.read(self.master, 65536)
        return shown

    def read_until_quiet(self, quiet, limit):
        """What the terminal shows until nothing more has come for `quiet` seconds after the
        first of it, or for at most `limit` seconds: a program's whole output, where it then
        waits."""
        shown = b""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            chunk = self.read(quiet)
            if not chunk and shown:
                break
            shown += chunk
        return shown

    def exit_status(self, seconds):
        """The command's exit status, or None while it is still running after `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            ended, status = os.waitpid(self.pid, os.WNOHANG)
            if ended == self.pid:
                self.pid = None
                return os.waitstatus_to_exitcode(status)
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.05)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def unread_input(self, limit=1.0):
        """Input that reached the terminal but nobody read: what a shell would get next. Read
        through a description of its own that cannot block, since a command still reading the
        terminal holds its input: raises TimeoutError, saying so, where it still does after
        `limit` seconds."""
        reader = os.open(os.ttyname(self.slave), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        kept = self.settings()
        raw = termios.tcgetattr(self.slave)
        raw[3] &= ~(termios.ICANON | termios.ECHO)
        raw[6][termios.VMIN] = 0
        raw[6][termios.VTIME] = 0
        termios.tcsetattr(self.slave, termios.TCSANOW, raw)
        deadline = time.monotonic() + limit
        unread = b""
        try:
            while True:
                try:
                    chunk = os.read(reader, 256)
                except BlockingIOError:
                    if time.monotonic() >= deadline:
                        raise TimeoutError(
                            f"the terminal's unread input could not be read within {limit} s: "
                            "the command, still running, is reading it"
                        ) from None
                    time.sleep(0.002)
                    continue
                if not chunk:
                    return unread
                unread += chunk
        finally:
            termios.tcsetattr(self.slave, termios.TCSANOW, kept)
            os.close(reader)

    def close(self):
        """Kills every process of the command's session, in whatever process group (a job that a
        shell put in a group of its own outlives the command otherwise), and closes the terminal.
        Killed again until none is left, for a process may start another before its kill."""
        deadline = time.monotonic() + 5
        while (left := session_processes(self.session)) and time.monotonic() < deadline:
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.001)
        if self.pid is not None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.pid = None
        os.close(self.master)
        os.close(self.slave)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()
