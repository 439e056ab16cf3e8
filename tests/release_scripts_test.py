#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests of the release's scripts on small inputs of their own, in a second or so and without a
build: the zip that scripts/archive.py writes, the times that scripts/release_time.py takes and
warns of, the README that scripts/pack.py fills in for the tarball, what
scripts/source_archive.py takes from a commit of a scratch repository, and the sockets that
scripts/without-audit.py refuses.

Usage: release_scripts_test.py
"""

import contextlib
import errno
import email.utils
import io
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile
import zlib
from pathlib import Path
from unittest import mock

SCRIPTS = Path(__file__).resolve().parent.parent / "scripts"
sys.path.insert(0, str(SCRIPTS))

import archive  # noqa: E402
import pack  # noqa: E402
import release_time  # noqa: E402
import source_archive  # noqa: E402

WHEN = 1700000000  # a release's time for the cases that need one


def run_main(script, *arguments, cwd=None, environment=None):
    """`script`'s main() called as its command line would, in this process, which is quicker than
    a Python of its own: its exit status, standard output and standard error."""
    output, errors = io.StringIO(), io.StringIO()
    status = 0
    before = Path.cwd()
    with mock.patch.dict(os.environ, environment or {}), \
            mock.patch.object(sys, "argv", [script.__file__, *map(str, arguments)]), \
            contextlib.redirect_stdout(output), contextlib.redirect_stderr(errors):
        try:
            os.chdir(cwd or before)
            status = script.main() or 0
        except SystemExit as end:
            status = end.code if isinstance(end.code, int) else 1
            if not isinstance(end.code, int):
                print(end.code, file=errors)
        finally:
            os.chdir(before)
    return status, output.getvalue(), errors.getvalue()


def raw_deflate(data, level):
    compressor = zlib.compressobj(level, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def stored_bytes(path, entry):
    """The bytes that the zip at `path` stores for `entry`, as they are after its local header."""
    with open(path, "rb") as raw:
        raw.seek(entry.header_offset)
        header = raw.read(30)
        name_length, extra_length = struct.unpack("<HH", header[26:30])
        raw.seek(entry.header_offset + 30 + name_length + extra_length)
        return raw.read(entry.compress_size)


class Zip(unittest.TestCase):
    # Bytes that deflate makes into other bytes at level 9 than at its default, level 6.
    DATA = bytes(random.Random(7).choices(b"ab", k=4000))

    def test_entries_are_deflated_at_level_9(self):
        self.assertNotEqual(raw_deflate(self.DATA, 6), raw_deflate(self.DATA, 9),
                            "this zlib makes the same bytes at both levels: the data tells nothing")
        with tempfile.TemporaryDirectory() as scratch:
            path = Path(scratch) / "release.zip"
            archive.write_zip(path, "top", [("data.bin", self.DATA, False)], WHEN)
            with zipfile.ZipFile(path) as written:
                entry = written.getinfo("top/data.bin")
                self.assertEqual(entry.compress_type, zipfile.ZIP_DEFLATED, "the entry is not deflated")
                self.assertEqual(stored_bytes(path, entry), raw_deflate(self.DATA, 9),
                                 "the entry is not deflated at level 9")


class ReleaseTime(unittest.TestCase):
    def test_takes_the_changelogs_time_where_none_is_given(self):
        # The trailer of the latest entry, read here without dpkg: " -- NAME <ADDRESS>  DATE".
        changelog = (SCRIPTS.parent / "packaging/debian/changelog").read_text(encoding="utf-8")
        trailer = next(line for line in changelog.splitlines() if line.startswith(" -- "))
        stated = int(email.utils.parsedate_to_datetime(trailer.rsplit("  ", 1)[1]).timestamp())
        with mock.patch.dict(os.environ):
            os.environ.pop("SOURCE_DATE_EPOCH", None)
            self.assertEqual(release_time.release_time(), stated)

    def test_refuses_digits_other_than_ascii(self):
        for given in ("١٠٠٠٠٠٠٠٠٠", "²"):  # Arabic-Indic 1000000000, and a superscript two
            with self.subTest(given=given), mock.patch.dict(os.environ, {"SOURCE_DATE_EPOCH": given}):
                with self.assertRaises(release_time.RefusedTime):
                    release_time.release_time()

    def test_warns_only_of_a_time_before_1980(self):
        # (given, the time it prints, whether it warns)
        for given, printed, warns in (("315532799", "315532800", True), ("315532800", "315532800", False)):
            with self.subTest(given=given):
                status, output, errors = run_main(release_time, environment={"SOURCE_DATE_EPOCH": given})
                self.assertEqual((status, output), (0, printed + "\n"), errors)
                self.assertEqual("before 1980" in errors, warns, errors)


# objdump for pack.py, first on its PATH: a program that needs GNU C 2.34 and two libraries.
OBJDUMP = """#!/bin/sh
case $1 in
-T) echo '0000000000000000      DF *UND*  0000000000000000 (GLIBC_2.34) __libc_start_main' ;;
-p) printf '  NEEDED               libc.so.6\\n  NEEDED               ld-linux-x86-64.so.2\\n' ;;
esac
"""


class Pack(unittest.TestCase):
    def test_tarball_readme_names_the_libraries_in_words(self):
        with tempfile.TemporaryDirectory() as scratch:
            scratch = Path(scratch)
            tools = scratch / "tools"
            tools.mkdir()
            (tools / "objdump").write_text(OBJDUMP)
            (tools / "objdump").chmod(0o755)
            stage = scratch / "stage"
            for name in ("usr/bin/sequence-demo", "usr/share/man/man1/sequence-demo.1"):
                (stage / name).parent.mkdir(parents=True, exist_ok=True)
                (stage / name).write_bytes(b"built\n")
            for name in ("sequence-demo.exe", "notices.txt", "linux-notices.txt"):
                (scratch / name).write_bytes(b"built\n")
            status, _, errors = run_main(
                pack, scratch / "dist", "1.2.3", scratch / "sequence-demo.exe", scratch / "notices.txt",
                stage, scratch / "linux-notices.txt",
                environment={"PATH": f"{tools}:{os.environ['PATH']}", "SOURCE_DATE_EPOCH": str(WHEN)})
            self.assertEqual(status, 0, errors)
            with tarfile.open(scratch / "dist/sequence-demo-1.2.3-linux-x86_64.tar.gz") as tarball:
                readme = tarball.extractfile("sequence-demo-1.2.3-linux-x86_64/README.txt").read().decode()
            self.assertIn("libc.so.6 and ld-linux-x86-64.so.2", readme)


def isolated_git(home):
    """The environment that keeps git to the scratch repository's own settings, whatever the
    machine's or the user's are (a build root's HOME may not exist)."""
    return {"HOME": str(home), "GIT_CONFIG_NOSYSTEM": "1"}


def git(repository, *arguments):
    return subprocess.run(["git", "-C", str(repository), "-c", "user.name=Tester", "-c",
                           "user.email=tester@example.org", *arguments], check=True, capture_output=True,
                          text=True, env={**os.environ, **isolated_git(repository.parent)}).stdout.strip()


@unittest.skipUnless(shutil.which("git"), "git is missing (Debian's git)")
class SourceArchive(unittest.TestCase):
    """A scratch repository with a program, a text and a folder, committed twice."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = Path(scratch.name)
        self.repository = self.scratch / "repository"
        self.repository.mkdir()
        git(self.repository, "init", "--quiet")
        (self.repository / "tool.sh").write_text("#!/bin/sh\n")
        (self.repository / "tool.sh").chmod(0o755)
        (self.repository / "docs").mkdir()
        (self.repository / "docs/notes.txt").write_text("first\n")
        git(self.repository, "add", ".")
        git(self.repository, "commit", "--quiet", "-m", "first")
        self.first = git(self.repository, "rev-parse", "HEAD")
        (self.repository / "docs/notes.txt").write_text("second\n")
        git(self.repository, "commit", "--quiet", "-am", "second")

    def archive(self, commit):
        """source_archive.py's archive of `commit` as (status, errors, {name: (bytes or None, mode)})."""
        output = self.scratch / "source.tar.gz"
        status, _, errors = run_main(source_archive, output, "top", commit, cwd=self.repository,
                                       environment={"SOURCE_DATE_EPOCH": str(WHEN), **isolated_git(self.scratch)})
        if status != 0:
            return status, errors, {}
        with tarfile.open(output) as written:
            entries = {member.name: (written.extractfile(member).read() if member.isfile() else None, member.mode)
                       for member in written}
        return status, errors, entries

    def test_takes_the_commit_given_with_its_programs_runnable(self):
        # git's own umask for archives, which would leave the run bit to the owner alone.
        git(self.repository, "config", "tar.umask", "0077")
        status, errors, entries = self.archive(self.first)
        self.assertEqual(status, 0, errors)
        self.assertEqual(entries["top/docs/notes.txt"], (b"first\n", 0o644))
        self.assertEqual(entries["top/tool.sh"], (b"#!/bin/sh\n", 0o755))
        self.assertEqual(entries["top/docs"], (None, 0o755))

    def test_refuses_a_committed_symbolic_link(self):
        (self.repository / "link").symlink_to("tool.sh")
        git(self.repository, "add", "link")
        git(self.repository, "commit", "--quiet", "-m", "link")
        status, errors, _ = self.archive("HEAD")
        self.assertNotEqual(status, 0, "the archive was written")
        self.assertIn("link is neither a file nor a folder", errors)
        self.assertNotIn("Traceback", errors)


# Debian's Python, whose python3-seccomp scripts/sbuild.sh runs the audit filter with.
DEBIAN_PYTHON = "/usr/bin/python3"


def debian_python_has_seccomp():
    """Whether Debian's Python is there and has python3-seccomp."""
    return os.access(DEBIAN_PYTHON, os.X_OK) and subprocess.run(
        [DEBIAN_PYTHON, "-c", "import seccomp"], capture_output=True, check=False).returncode == 0


@unittest.skipUnless(os.geteuid() == 0, "the audit filter loads only as root")
@unittest.skipUnless(debian_python_has_seccomp(), "python3-seccomp is missing (Debian's)")
class WithoutAudit(unittest.TestCase):
    """scripts/without-audit.py refuses the audit netlink socket alone, as a kernel without audit
    does, in the command and in what the command starts."""

    # family, type, protocol, and the error that opening that socket must get; None: the same as
    # without the filter (a raw inet socket, say, needs a privilege that a user namespace's root
    # lacks, so its error is the machine's, not the filter's).
    CASES = [
        (socket.AF_NETLINK, socket.SOCK_RAW, 9, errno.EPROTONOSUPPORT),  # NETLINK_AUDIT
        (socket.AF_NETLINK, socket.SOCK_RAW | socket.SOCK_CLOEXEC, 9, errno.EPROTONOSUPPORT),
        (socket.AF_NETLINK, socket.SOCK_RAW, socket.NETLINK_ROUTE, None),
        (socket.AF_NETLINK, socket.SOCK_DGRAM, 15, None),  # NETLINK_KOBJECT_UEVENT
        (socket.AF_UNIX, socket.SOCK_STREAM, 0, None),
        (socket.AF_INET, socket.SOCK_RAW, 9, None),  # another family's protocol 9
    ]

    # The probe: opens each socket given and prints the error that each got, 0 for none.
    PROBE = """
import socket, sys
for case in sys.argv[1:]:
    family, kind, protocol = map(int, case.split(","))
    try:
        socket.socket(family, kind, protocol).close()
        print(0)
    except OSError as error:
        print(error.errno)
"""

    def probe(self, *through):
        """The error that each case's socket got, opened by a probe run through `through`."""
        arguments = [f"{family},{kind},{protocol}" for family, kind, protocol, _ in self.CASES]
        done = subprocess.run([*through, DEBIAN_PYTHON, "-c", self.PROBE, *arguments],
                              capture_output=True, text=True, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        return [int(line) for line in done.stdout.split()]

    def test_refuses_the_audit_socket_alone_in_a_grandchild(self):
        unfiltered = self.probe()
        # Through sh, so that the probe is a child's child, as sbuild's commands are.
        filtered = self.probe(DEBIAN_PYTHON, str(SCRIPTS / "without-audit.py"), "sh", "-c", '"$@"', "sh")
        for (family, kind, protocol, expected), error, alone in zip(self.CASES, filtered, unfiltered,
                                                                    strict=True):
            with self.subTest(family=family, kind=kind, protocol=protocol):
                self.assertEqual(error, alone if expected is None else expected)

    def test_refuses_to_run_without_a_command(self):
        done = subprocess.run([DEBIAN_PYTHON, str(SCRIPTS / "without-audit.py")],
                              capture_output=True, text=True, check=False)
        self.assertEqual(done.returncode, 2)
        self.assertIn("usage:", done.stderr)


if __name__ == "__main__":
    unittest.main()
