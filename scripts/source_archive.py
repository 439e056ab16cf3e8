#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the source archive of a commit, the same to the bit from the same commit whatever the
versions of git and gzip or the umask: the commit's files, less those that .gitattributes marks
export-ignore (what only this repository's CI needs), under one top folder, in the tree's order,
each with the release's time (SOURCE_DATE_EPOCH), owner 0/0 without names, and mode 0755 for
folders and programs, 0644 else; gzipped without a name or a time.

Usage: source_archive.py OUTPUT TOP COMMIT   (run in the git checkout)
"""

import gzip
import io
import subprocess
import sys
import tarfile

from release_time import release_time


def commit_files(top, commit):
    """(entry, bytes or None) for what `git archive` takes from the commit, in the tree's order,
    which git's object format fixes."""
    exported = subprocess.run(["git", "archive", "--format=tar", f"--prefix={top}/", commit], check=True,
                              capture_output=True).stdout
    with tarfile.open(fileobj=io.BytesIO(exported)) as archive:
        return [(member, archive.extractfile(member).read() if member.isfile() else None)
                for member in archive if member.type != tarfile.XGLTYPE]  # not git's commit id


def main():
    output, top, commit = sys.argv[1:4]
    when = release_time()
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for member, data in commit_files(top, commit):
            entry = tarfile.TarInfo(member.name.rstrip("/"))
            entry.type, entry.linkname = member.type, member.linkname
            entry.size = len(data) if data is not None else 0
            entry.mode = 0o755 if member.isdir() or member.mode & 0o100 else 0o644
            entry.mtime = when
            entry.uid = entry.gid = 0
            entry.uname = entry.gname = ""
            archive.addfile(entry, io.BytesIO(data) if data is not None else None)
    with open(output, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as packed:
        packed.write(buffer.getvalue())


if __name__ == "__main__":
    main()
