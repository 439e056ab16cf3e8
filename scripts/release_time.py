#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The release's time, which every file of every archive carries: SOURCE_DATE_EPOCH where the
caller gives one, else that of the latest entry of the Debian changelog, which Debian's tools take
for the Debian package too, so that all of the release has one time. A value that is not a whole number of seconds since
1970-01-01 00:00:00 UTC, or that is later than now, is refused. A time before 1980, the earliest
that a zip entry can hold, is taken as 1980-01-01 00:00:00 UTC in every archive alike (Guix
builds with 1).

Usage: release_time.py   prints the time, or says why it cannot be used and exits 1
"""

import os
import subprocess
import sys
import time
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
EARLIEST = 315532800  # 1980-01-01 00:00:00 UTC


class RefusedTime(ValueError):
    """A SOURCE_DATE_EPOCH that no release can carry, with the reason."""


def utc(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(seconds))


def release_time():
    """The release's time in seconds; raises RefusedTime for a value it cannot be."""
    given = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not given:
        return max(int(subprocess.run(["dpkg-parsechangelog", "-l", str(TOP / "packaging/debian/changelog"),
                                       "-S", "Timestamp"], check=True, capture_output=True, text=True).stdout),
                   EARLIEST)
    if not (given.isascii() and given.isdigit()):
        raise RefusedTime(f"SOURCE_DATE_EPOCH={given!r} is not a time: give a whole number of seconds "
                          "since 1970-01-01 00:00:00 UTC, or leave it unset for the changelog's time")
    seconds = int(given)
    if seconds > time.time():
        raise RefusedTime(f"SOURCE_DATE_EPOCH={given} ({utc(seconds)}) is later than now: a release's "
                          "time is when its source last changed")
    return max(seconds, EARLIEST)


def main():
    try:
        seconds = release_time()
    except RefusedTime as refusal:
        sys.exit(f"dist: {refusal}")
    given = os.environ.get("SOURCE_DATE_EPOCH", "")
    if given and int(given) < EARLIEST:
        print(f"dist: SOURCE_DATE_EPOCH={given} is before 1980, the earliest time a zip holds; every "
              f"archive carries {utc(EARLIEST)}", file=sys.stderr)
    print(seconds)


if __name__ == "__main__":
    main()
