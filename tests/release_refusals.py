#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests that `make dist` refuses what cannot make a release, at once and before it builds
anything, with a message that says why, and leaves an earlier release in dist/ as it was: a tree
with an untracked or a changed file (named), a SOURCE_DATE_EPOCH that is not a time or is later
than now, and a tree that is not a git checkout. Each case runs scripts/dist.sh in a scratch
clone of the commit (or an export of it), never in this tree, with a cmake that only notes that
the build began, so that a dist.sh that does not stop goes no further.

And that scripts/sbuild.sh, through which make dist builds its package, fails a build whose log
says that the build, autopkgtest or piuparts did not pass: it tells sbuild to fail where a tool
fails, as sbuild exits 0 otherwise, and fails itself where autopkgtest found no tests, which
sbuild takes for a pass; and it passes one whose log says all passed. Each case runs it with an
sbuild that only writes such a log and exits as sbuild would with the configuration that it is
given, and an mmdebstrap that only makes an empty tarball in a scratch cache.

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


# The sbuild of the verdict cases: it writes the log that FAKE_SBUILD_LOG holds into the build
# folder, under the name that sbuild gives it, and exits as sbuild 0.85 does: 1 where the build
# failed, or where a tool did not pass and SBUILD_CONFIG requires its success; else 0, whatever
# the tools said.
SBUILD = """#!/bin/sh
for argument; do
    case $argument in --build-dir=*) folder=${argument#--build-dir=} ;; esac
done
printf '%s' "$FAKE_SBUILD_LOG" >"$folder/sequence-demo_1.0.0-1_amd64.build"
said() {
    printf '%s' "$FAKE_SBUILD_LOG" | sed -n "s/^$1: //p"
}
[ "$(said Status)" = successful ] || exit 1
for tool in piuparts:Piuparts:pass autopkgtest:Autopkgtest:pass:no.tests; do
    name=${tool%%:*} passes=${tool#*:*:}
    verdict=$(said "$(echo "$tool" | cut -d: -f2)" | tr ' ' .)
    case ":$passes:" in *":$verdict:"*) continue ;; esac
    grep -qF "${name}_require_success = 1;" "$SBUILD_CONFIG" && exit 1
done
exit 0
"""

# The mmdebstrap of the verdict cases: an empty tarball where the real one would write one.
MMDEBSTRAP = """#!/bin/sh
for argument; do
    out=$last
    last=$argument
done
touch "$out"
"""

# The summary of a build where everything passed, as sbuild's log ends: what each case changes.
SUMMARY = {"Status": "successful", "Autopkgtest": "pass", "Piuparts": "pass"}

# (name, the summary's fields changed, whether sbuild.sh passes it, words that its last line must
# hold)
VERDICT_CASES = [
    ("all passed", {}, True, ["passed 3, failed 0, skipped 0", "autopkgtest pass", "piuparts pass"]),
    ("the build failed", {"Status": "failed"}, False, ["sbuild exited 1 (failed)"]),
    ("a DEP-8 test failed", {"Autopkgtest": "fail"}, False, ["autopkgtest fail", "sbuild exited 1"]),
    ("autopkgtest found no tests", {"Autopkgtest": "no tests"}, False, ["autopkgtest found no tests"]),
    ("piuparts failed", {"Piuparts": "fail"}, False, ["piuparts fail", "sbuild exited 1"]),
]


def build_log(changed):
    """An sbuild log: ctest's tally and the summary."""
    summary = {**SUMMARY, **changed}
    return ("100% tests passed, 0 tests failed out of 3\n" +
            "".join(f"{field}: {value}\n" for field, value in summary.items()))


def check_verdict(name, changed, passes, words, scratch):
    """The problems of one verdict case: [] if sbuild.sh judged the log as it should."""
    out = scratch / name.replace(" ", "-")
    finished = subprocess.run(
        [str(TOP / "scripts/sbuild.sh"), "--run-autopkgtest", "--run-piuparts",
         str(scratch / "source/sequence-demo_1.0.0-1.dsc"), str(out)],
        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=LIMIT, check=False,
        env={**os.environ, "PATH": f"{scratch / 'tools'}:{os.environ['PATH']}",
             "SEQUENCE_DEMO_ROOTS": str(scratch / "roots"), "FAKE_SBUILD_LOG": build_log(changed)})
    said = (finished.stdout.strip().splitlines() or [""])[-1]
    problems = []
    if (finished.returncode == 0) != passes:
        problems.append(f"it exited {finished.returncode}")
    problems += [f"it did not say {word!r}" for word in words if word not in said]
    return [f"sbuild.sh with {name}: {problem}\n  it said: {finished.stdout.strip()}{finished.stderr.strip()}"
            for problem in problems[:1]] + [f"sbuild.sh with {name}: {problem}" for problem in problems[1:]]


def verdicts():
    """The problems of every verdict case, with the tools and the source package they share."""
    with tempfile.TemporaryDirectory() as folder:
        scratch = Path(folder)
        for tool, text in (("sbuild", SBUILD), ("mmdebstrap", MMDEBSTRAP)):
            (scratch / "tools").mkdir(exist_ok=True)
            (scratch / "tools" / tool).write_text(text)
            (scratch / "tools" / tool).chmod(stat.S_IRWXU)
        # The .dsc is read for the .debian.tar.xz beside it, whose changelog names the distribution.
        (scratch / "source/debian").mkdir(parents=True)
        (scratch / "source/sequence-demo_1.0.0-1.dsc").write_text("")
        (scratch / "source/debian/changelog").write_bytes((TOP / "packaging/debian/changelog").read_bytes())
        subprocess.run(["tar", "-cJf", "sequence-demo_1.0.0-1.debian.tar.xz", "debian"], cwd=scratch / "source",
                       check=True)
        return [problem for case in VERDICT_CASES for problem in check_verdict(*case, scratch)]


def main():
    problems = [problem for case in CASES for problem in check(*case)]
    if os.geteuid() == 0:
        problems += verdicts()
    else:
        print("release_refusals: skipped sbuild.sh's verdicts: piuparts, which they include, needs root")
    for problem in problems:
        print(f"release_refusals: {problem}", file=sys.stderr)
    if problems:
        print(f"release_refusals: {len(problems)} failed")
        return 1
    print(f"release_refusals: make dist refuses each of the {len(CASES)} trees and times it must, "
          "and leaves dist/ as it was; sbuild.sh judges each of the "
          f"{len(VERDICT_CASES)} build logs as it must")
    return 0


if __name__ == "__main__":
    sys.exit(main())
