#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests that `make dist` refuses what cannot make a release, at once and before it builds
anything, with a message that says why, and leaves an earlier release in dist/ as it was: a tree
with an untracked or a changed file (named), a SOURCE_DATE_EPOCH that is not a time or is later
than now, and a tree that is not a git checkout. Each case runs scripts/dist.sh in a scratch
clone of the commit (or an export of it), never in this tree, with a cmake that only notes that
the build began, so that a dist.sh that does not stop goes no further.

Usage: release_refusals.py
"""

import os
import signal
import stat
import subprocess
import sys
import tempfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
LIMIT = 60  # seconds: a refusal comes before any build, in a second or two

# The cmake that the cases find first: the first step of a build, noted, and failed.
CMAKE = """#!/bin/sh
touch "$(dirname "$0")/began"
echo "cmake: the build began" >&2
exit 1
"""

# (name, how the tree differs, environment, words the refusal must hold)
CASES = [
    ("an untracked file", lambda tree: (tree / "notes.txt").write_text("draft\n"), {}, ["notes.txt"]),
    ("a changed tracked file", lambda tree: (tree / "README.md").write_text((tree / "README.md").read_text() + "more\n"), {}, ["README.md"]),
    ("a time that is no number", None, {"SOURCE_DATE_EPOCH": "garbage"}, ["SOURCE_DATE_EPOCH", "garbage"]),
    ("a negative time", None, {"SOURCE_DATE_EPOCH": "-1"}, ["SOURCE_DATE_EPOCH", "-1"]),
    ("a fraction of a second", None, {"SOURCE_DATE_EPOCH": "1.5"}, ["SOURCE_DATE_EPOCH", "1.5"]),
    ("a time later than now", None, {"SOURCE_DATE_EPOCH": "2147483648"}, ["SOURCE_DATE_EPOCH", "later than now"]),
    ("no git checkout", "export", {}, ["git checkout"]),
]

# What dist/ holds before each case, as an earlier release left it.
EARLIER_RELEASE = {"SHA256SUMS": b"an earlier release's checksums\n", "sequence-demo-0.9.tar.gz": b"earlier\n"}


def tree_for(case, scratch):
    """A scratch clone of HEAD (or, for "export", the commit's files without git), changed as the
    case says."""
    tree = scratch / "tree"
    if case == "export":
        tree.mkdir()
        exported = subprocess.run(["git", "-C", str(TOP), "archive", "HEAD"], check=True, capture_output=True)
        subprocess.run(["tar", "-x", "-C", str(tree)], input=exported.stdout, check=True)
    else:
        subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", str(TOP), str(tree)], check=True)
        if case is not None:
            case(tree)
    (tree / "dist").mkdir()
    for name, data in EARLIER_RELEASE.items():
        (tree / "dist" / name).write_bytes(data)
    return tree


def run_dist(tree, tools, environment):
    """scripts/dist.sh in `tree`, with `tools` first on PATH: (exit status or None if it did not stop
    in time, its messages)."""
    environment = {**os.environ, **environment, "PATH": f"{tools}:{os.environ['PATH']}"}
    process = subprocess.Popen([str(tree / "scripts/dist.sh")], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, env=environment, start_new_session=True)
    try:
        said, _ = process.communicate(timeout=LIMIT)
        return process.returncode, said.decode(errors="replace")
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        said, _ = process.communicate()
        return None, said.decode(errors="replace")


def check(name, change, environment, words):
    """The problems of one case: [] if it was refused as it should be."""
    with tempfile.TemporaryDirectory() as scratch:
        tree = tree_for(change, Path(scratch))
        tools = Path(scratch) / "tools"
        tools.mkdir()
        (tools / "cmake").write_text(CMAKE)
        (tools / "cmake").chmod(stat.S_IRWXU)
        status, said = run_dist(tree, tools, environment)
        problems = []
        if status is None:
            problems.append(f"it did not stop within {LIMIT} s")
        elif status == 0:
            problems.append("it succeeded")
        problems += [f"it did not say {word!r}" for word in words if word not in said]
        problems += [f"it said {noise!r}" for noise in ("Traceback", "fatal:") if noise in said]
        left = {path.name: path.read_bytes() for path in (tree / "dist").iterdir()}
        if left != EARLIER_RELEASE:
            problems.append(f"dist/ holds {sorted(left)} now, not the earlier release's {sorted(EARLIER_RELEASE)}")
        if (tools / "began").exists():
            problems.append("it began to build first")
        return [f"{name}: {problem}\n  it said: {said.strip()}" for problem in problems[:1]] + \
            [f"{name}: {problem}" for problem in problems[1:]]


def main():
    problems = [problem for case in CASES for problem in check(*case)]
    for problem in problems:
        print(f"release_refusals: {problem}", file=sys.stderr)
    if problems:
        print(f"release_refusals: {len(problems)} failed")
        return 1
    print(f"release_refusals: make dist refuses each of the {len(CASES)} trees and times it must, "
          "and leaves dist/ as it was")
    return 0


if __name__ == "__main__":
    sys.exit(main())
