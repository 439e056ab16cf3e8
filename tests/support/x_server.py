# SPDX-License-Identifier: MIT
"""A virtual X display of a test's own, for a program's real window: Xvfb with -displayfd, which
makes it take a free display, so that tests side by side never share one."""

import contextlib
import os
import subprocess
import tempfile


@contextlib.contextmanager
def x_server(screen="1024x768x24", tries=3):
    """Runs an Xvfb for as long as the block lasts and gives its display's name (":N"). A server
    that ends before it names its display, as one that loses a race for a display number may, is
    started again; after the last try, what it said is the failure's reason."""
    with tempfile.TemporaryFile("w+", encoding="utf-8") as errors:
        for _ in range(tries):
            read_end, write_end = os.pipe()
            errors.seek(0)
            errors.truncate()
            server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                       "-screen", "0", screen], pass_fds=[write_end],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors)
            os.close(write_end)
            with os.fdopen(read_end) as display:
                number = display.readline().strip()
            if number:
                break
            server.wait()
        else:
            errors.seek(0)
            raise RuntimeError(f"Xvfb did not start in {tries} tries: {errors.read().strip()}")
        try:
            yield f":{number}"
        finally:
            server.kill()
            server.wait()
