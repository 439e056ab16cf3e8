#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the source archive of a commit through scripts/archive.py, the same to the bit from the
same commit whatever the version of git: the commit's files, less those that .gitattributes marks
export-ignore (what only this repository's CI needs), under one top folder, in the tree's order,
with the release's time.

Usage: source_archive.py OUTPUT TOP COMMIT   (run in the git checkout)
"""

import io
import subprocess
import sys
import tarfile

from archive import write_tar_gz
from release_time import release_time


def commit_files(commit):
    """(name, bytes or None for a folder, executable) for what `git archive` takes from the commit,
    in the tree's order, which git's object format fixes."""
    exported = subprocess.run(["git", "archive", "--format=tar", commit], check=True, capture_output=True).stdout
    files = []
    with tarfile.open(fileobj=io.BytesIO(exported)) as archive:
        for member in archive:
            if not (member.isfile() or member.isdir()):
                sys.exit(f"source_archive: {member.name} is neither a file nor a folder, which the archive "
                         "does not carry")
            files.append((member.name.rstrip("/"), archive.extractfile(member).read() if member.isfile() else None,
                          bool(member.mode & 0o100)))
    return files


def main():
    output, top, commit = sys.argv[1:4]
    write_tar_gz(output, top, commit_files(commit), release_time())


if __name__ == "__main__":
    main()
