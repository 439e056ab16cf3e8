#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests of the release's scripts on small inputs of their own, in a second or so and without a
build: the archives that scripts/archive.py writes, the times that scripts/release_time.py takes
and warns of, the archives that scripts/pack.py packs (their modes, line ends and the README that
it fills in for the tarball), which files scripts/clang_tidy_cached.py checks again, the notices
that scripts/notices.py writes, the source package that scripts/source-package.sh makes or
refuses, what scripts/source_archive.py takes from a commit of a scratch repository, and the
sockets that scripts/without-audit.py refuses.

Usage: release_scripts_test.py
"""

import contextlib
import errno
import email.utils
import io
import json
import os
import random
import shutil
import socket
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest
import zipfile
import zlib
from pathlib import Path
from unittest import mock

SCRIPTS = Path(__file__).resolve().parent.parent / "scripts"
sys.path.insert(0, str(SCRIPTS))

import archive  # noqa: E402
import clang_tidy_cached  # noqa: E402
import notices  # noqa: E402
import pack  # noqa: E402
import release_time  # noqa: E402
import source_archive  # noqa: E402

WHEN = 1700000000  # a release's time for the cases that need one


def run_main(script, *arguments, cwd=None, environment=None):
    """`script`'s main() called as its command line would, in this process, which is quicker than
    a Python of its own: its exit status, standard output and standard error. The output takes
    bytes too, as a script may write them as they are."""
    output, errors = io.TextIOWrapper(io.BytesIO(), encoding="utf-8"), io.StringIO()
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
    output.flush()
    return status, output.buffer.getvalue().decode("utf-8", errors="replace"), errors.getvalue()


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


# objdump for pack.py, first on its PATH: a program that needs GNU C 2.34 at most (among versions
# that sort otherwise as text) and two libraries.
OBJDUMP = """#!/bin/sh
case $1 in
-T) printf '%s\\n' \\
    '0000000000000000      DF *UND*  0000000000000000 (GLIBC_2.9) pipe2' \\
    '0000000000000000      DF *UND*  0000000000000000 (GLIBC_2.34) __libc_start_main' \\
    '0000000000000000      DF *UND*  0000000000000000 (GLIBC_2.2.5) abort' \\
    '0000000000000000      DF *UND*  0000000000000000 (GLIBC_2.17) clock_gettime' ;;
-p) printf '  NEEDED               libc.so.6\\n  NEEDED               ld-linux-x86-64.so.2\\n' ;;
esac
"""
LINUX = "sequence-demo-1.2.3-linux-x86_64"
WINDOWS = "sequence-demo-1.2.3-win32"


class Pack(unittest.TestCase):
    """pack.py on a stage of its own, with text files of Unix line ends, and an objdump that says
    what the program needs."""

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.scratch)
        tools = self.scratch / "tools"
        tools.mkdir()
        (tools / "objdump").write_text(OBJDUMP)
        (tools / "objdump").chmod(0o755)
        self.path = f"{tools}:{os.environ['PATH']}"
        self.stage = self.scratch / "stage"
        for name in ("usr/bin/sequence-demo", "usr/share/man/man1/sequence-demo.1"):
            (self.stage / name).parent.mkdir(parents=True, exist_ok=True)
            (self.stage / name).write_bytes(b"built\n")
        for name in ("sequence-demo.exe", "notices.txt", "linux-notices.txt"):
            (self.scratch / name).write_bytes(b"built\nline two\n")

    def pack(self):
        """pack.py's status and errors."""
        status, _, errors = run_main(
            pack, self.scratch / "dist", "1.2.3", self.scratch / "sequence-demo.exe",
            self.scratch / "notices.txt", self.stage, self.scratch / "linux-notices.txt",
            environment={"PATH": self.path, "SOURCE_DATE_EPOCH": str(WHEN)})
        return status, errors

    def packed(self):
        """The tarball's entries and the zip's, by name: (mode, bytes)."""
        status, errors = self.pack()
        self.assertEqual(status, 0, errors)
        entries = {}
        with tarfile.open(self.scratch / f"dist/{LINUX}.tar.gz") as tarball:
            for entry in tarball.getmembers():
                data = tarball.extractfile(entry).read() if entry.isfile() else None
                entries[entry.name] = (entry.mode, data)
        with zipfile.ZipFile(self.scratch / f"dist/{WINDOWS}.zip") as written:
            for entry in written.infolist():
                entries[entry.filename] = (entry.external_attr >> 16 & 0o7777, written.read(entry))
        return entries

    def test_tarball_readme_names_the_libraries_in_words(self):
        readme = self.packed()[f"{LINUX}/README.txt"][1].decode()
        self.assertIn("libc.so.6 and ld-linux-x86-64.so.2", readme)

    def test_tarball_readme_states_the_highest_c_library_version_needed(self):
        readme = self.packed()[f"{LINUX}/README.txt"][1].decode()
        self.assertIn("GNU C library 2.34 or later", readme)
        self.assertIn("GLIBC_2.34", readme)

    def test_programs_alone_are_runnable(self):
        modes = {name: mode for name, (mode, _) in self.packed().items()}
        self.assertEqual(modes, {
            LINUX: 0o755, f"{LINUX}/README.txt": 0o644, f"{LINUX}/LICENSE": 0o644,
            f"{LINUX}/THIRD-PARTY-NOTICES.txt": 0o644, f"{LINUX}/sequence-demo": 0o755,
            f"{LINUX}/sequence-demo.1": 0o644,
            f"{WINDOWS}/README.txt": 0o644, f"{WINDOWS}/LICENSE.txt": 0o644,
            f"{WINDOWS}/THIRD-PARTY-NOTICES.txt": 0o644, f"{WINDOWS}/sequence-demo.exe": 0o755})

    def test_the_zips_texts_alone_have_windows_line_ends(self):
        for name, (_, data) in self.packed().items():
            if data is None:
                continue
            with self.subTest(name=name):
                if name.startswith(WINDOWS) and name.endswith(".txt"):
                    self.assertIn(b"\r\n", data)
                    self.assertNotRegex(data, rb"[^\r]\n", "a line end without its carriage return")
                else:
                    self.assertNotIn(b"\r", data)

    def test_refuses_a_program_that_needs_the_systems_cpp_library(self):
        with open(self.scratch / "tools/objdump", "a") as objdump:
            objdump.write("[ \"$1\" = -T ] && echo '0000000000000000      DF *UND*  "
                          "0000000000000000 (GLIBCXX_3.4.29) _ZdlPv'\n")
        status, errors = self.pack()
        self.assertNotEqual(status, 0)
        self.assertIn("needs the system's C++ library", errors)


class Archive(unittest.TestCase):
    """archive.py's entries: modes by kind, owners, times, and gzip's header."""

    FILES = [("run", b"#!/bin/sh\n", True), ("read.txt", b"text\n", False), ("folder", None, False)]

    def test_tar_gz_entries(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = Path(scratch) / "a.tar.gz"
            archive.write_tar_gz(path, "top", self.FILES, WHEN)
            header = path.read_bytes()[:10]
            self.assertEqual(struct.unpack("<I", header[4:8])[0], 0, "gzip's header holds a time")
            self.assertEqual(header[3] & 0x08, 0, "gzip's header holds a name")
            with tarfile.open(path) as tarball:
                entries = [(e.name, e.mode, e.isdir(), e.uid, e.gid, e.uname, e.gname, e.mtime)
                           for e in tarball.getmembers()]
        self.assertEqual(entries, [
            ("top", 0o755, True, 0, 0, "", "", WHEN),
            ("top/run", 0o755, False, 0, 0, "", "", WHEN),
            ("top/read.txt", 0o644, False, 0, 0, "", "", WHEN),
            ("top/folder", 0o755, True, 0, 0, "", "", WHEN)])

    def test_zip_entries(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = Path(scratch) / "a.zip"
            archive.write_zip(path, "top", self.FILES[:2], WHEN)
            with zipfile.ZipFile(path) as written:
                entries = [(e.filename, e.create_system, e.external_attr >> 16, e.date_time)
                           for e in written.infolist()]
        when = tuple(time.gmtime(WHEN)[:6])
        self.assertEqual(entries, [("top/run", 3, 0o100755, when), ("top/read.txt", 3, 0o100644, when)])


# clang-tidy for clang_tidy_cached.py, first on its PATH: its version is the file `version` beside
# it, each check of a file a line of `calls`, and a source that holds BAD a finding.
CLANG_TIDY = """#!/bin/sh
here=$(dirname "$0")
[ "$1" = --version ] && exec cat "$here/version"
for file; do :; done
echo "$file" >>"$here/calls"
grep -q BAD "$file" && echo "$file:1:1: warning: bad [check]"
exit 0
"""
# The compiler of the database's entries: its preprocessor gives the source as it stands.
COMPILER = """#!/bin/sh
for word; do case $word in *.cpp) cat "$word" ;; esac; done
"""


@unittest.skipUnless(shutil.which("git"), "git is missing (Debian's git)")
class ClangTidyCached(unittest.TestCase):
    """clang_tidy_cached.py over a scratch tree: what it checks again, and what it passes at once."""

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.scratch)
        self.tools = self.scratch / "tools"
        self.tools.mkdir()
        for name, text in (("clang-tidy", CLANG_TIDY), ("c++", COMPILER)):
            (self.tools / name).write_text(text)
            (self.tools / name).chmod(0o755)
        (self.tools / "version").write_text("clang-tidy 14\n")
        self.tree = self.scratch / "tree"
        self.tree.mkdir()
        git(self.tree, "init", "-q")
        (self.tree / ".clang-tidy").write_text("Checks: 'a'\n")
        git(self.tree, "add", ".clang-tidy")
        self.source = self.tree / "one.cpp"
        self.source.write_text("int one;\n")
        self.database = self.tree / "build"
        self.database.mkdir()
        self.flags = "-O2"

    def checked(self, *arguments):
        """The files that clang-tidy checked in one run, and what the run printed."""
        (self.database / "compile_commands.json").write_text(json.dumps([
            {"directory": str(self.tree), "file": "one.cpp",
             "command": f"{self.tools}/c++ {self.flags} -c one.cpp -o one.o"}]))
        calls = self.tools / "calls"
        calls.unlink(missing_ok=True)
        with mock.patch.object(clang_tidy_cached, "TOP", self.tree):
            status, output, errors = run_main(
                clang_tidy_cached, 2, self.database, *arguments, "--", self.source,
                self.tree / "not-built.cpp",
                environment={"PATH": f"{self.tools}:{os.environ['PATH']}",
                             "SEQUENCE_DEMO_TIDY_CACHE": str(self.scratch / "cache")})
        self.assertEqual(status, 0, errors)
        return (calls.read_text().split() if calls.exists() else []), output

    def test_passes_an_unchanged_file_at_once(self):
        self.assertEqual(self.checked()[0], [str(self.source)])
        self.assertEqual(self.checked()[0], [])

    def test_checks_again_whatever_its_findings_depend_on_changed(self):
        changes = {
            "source": lambda: self.source.write_text("int one = 1;\n"),
            "flags": lambda: setattr(self, "flags", "-O0"),
            "configuration": lambda: (self.tree / ".clang-tidy").write_text("Checks: 'b'\n"),
            "clang-tidy": lambda: (self.tools / "version").write_text("clang-tidy 15\n"),
        }
        for name, change in changes.items():
            with self.subTest(changed=name):
                self.checked()
                change()
                self.assertEqual(self.checked()[0], [str(self.source)])
        with self.subTest(changed="clang-tidy's arguments"):
            self.assertEqual(self.checked("--fix-notes")[0], [str(self.source)])

    def test_checks_a_file_with_findings_every_time_and_prints_them(self):
        self.source.write_text("int BAD;\n")
        for _ in range(2):
            calls, output = self.checked()
            self.assertEqual(calls, [str(self.source)])
            self.assertIn("warning: bad", output)


# A link map as ld writes it, its headings in another language (as in a French build), with
# archive members and start-up objects from outside the build tree and objects from within.
LINK_MAP = """Membres d'archives inclus pour satisfaire les références par fichier (symbole)

/usr/lib/x/libone.a(a.o)      CMakeFiles/x.dir/main.cpp.o (symbol)
/usr/lib/x/libone.a(b.o)      /usr/lib/x/libone.a(a.o) (other)
/usr/lib/x/libtwo.a(c.o)      CMakeFiles/x.dir/main.cpp.o (third)

Configuration mémoire

LOAD /usr/lib/x/crt1.o
LOAD CMakeFiles/x.dir/main.cpp.o
LOAD /usr/lib/x/libone.a
"""
# dpkg and dpkg-query for notices.py: the two archives from libc6, the start-up object from
# libc-bin, whose copyright files are the same.
DPKG = """#!/bin/sh
case $2 in */crt1.o) echo "libc-bin: $2" ;; *) echo "libc6:amd64: $2" ;; esac
"""
DPKG_QUERY = """#!/bin/sh
printf 9.8-7
"""


class Notices(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.scratch)
        for name, text in (("dpkg", DPKG), ("dpkg-query", DPKG_QUERY)):
            (self.scratch / name).write_text(text)
            (self.scratch / name).chmod(0o755)
        self.link_map = self.scratch / "link.map"
        self.link_map.write_text(LINK_MAP, encoding="utf-8")

    def test_finds_the_files_from_outside_the_build_by_their_lines(self):
        self.assertEqual(notices.linked_files(self.link_map),
                         ["/usr/lib/x/crt1.o", "/usr/lib/x/libone.a", "/usr/lib/x/libtwo.a"])

    def test_writes_each_package_with_its_files_and_each_notice_once(self):
        if not Path("/usr/share/doc/libc6/copyright").exists():
            self.skipTest("no /usr/share/doc/libc6/copyright here")
        for kind, intro in (("linux", notices.INTRO_LINUX), ("windows", notices.INTRO_WINDOWS)):
            with self.subTest(kind=kind):
                output = self.scratch / f"{kind}.txt"
                status, _, errors = run_main(notices, self.link_map, output, kind,
                                             environment={"PATH": f"{self.scratch}:{os.environ['PATH']}"})
                self.assertEqual(status, 0, errors)
                text = output.read_text(encoding="utf-8")
                self.assertTrue(text.startswith(intro))
                # Each package with its files, and then its notices, each text once.
                listed = text[:text.index("\n\nNotices of ")]
                self.assertTrue(listed.endswith("\nlibc-bin 9.8-7:\n  crt1.o\n"
                                                "\nlibc6 9.8-7:\n  libone.a\n  libtwo.a\n"), listed)
                self.assertIn("\n\nNotices of libc-bin 9.8-7 (/usr/share/doc/libc-bin/copyright)\n", text)
                self.assertEqual(text.count("Notices of "), 1, "a notice written twice")
                self.assertTrue(text.endswith("\nlibc6: the same notices as libc-bin, above.\n"))

    def test_refuses_a_link_map_without_third_party_files(self):
        self.link_map.write_text("LOAD CMakeFiles/x.dir/main.cpp.o\n")
        status, _, errors = run_main(notices, self.link_map, self.scratch / "out.txt")
        self.assertNotEqual(status, 0)
        self.assertIn("names no third-party file", errors)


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


@unittest.skipUnless(shutil.which("git"), "git is missing (Debian's git)")
class SourcePackage(unittest.TestCase):
    """source-package.sh in a scratch repository of its own: the scripts that it runs, a
    CMakeLists.txt at 1.2.3 and the project's Debian packaging, with a changelog at the version a
    case gives."""

    def setUp(self):
        if not all(shutil.which(tool) for tool in ("dpkg-source", "dpkg-parsechangelog")):
            self.skipTest("dpkg-source is missing (Debian's dpkg-dev)")
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = Path(scratch.name)
        self.repository = self.scratch / "repository"
        (self.repository / "scripts").mkdir(parents=True)
        for name in ("source-package.sh", "source_archive.py", "release_time.py", "archive.py"):
            shutil.copy2(SCRIPTS / name, self.repository / "scripts" / name)
        shutil.copytree(SCRIPTS.parent / "packaging/debian", self.repository / "packaging/debian")
        (self.repository / "CMakeLists.txt").write_text(
            'project(sequence-demo\n    VERSION 1.2.3\n    LANGUAGES CXX)\n')
        self.environment = dict(os.environ, SOURCE_DATE_EPOCH=str(WHEN), **isolated_git(self.scratch))
        git(self.repository, "init", "--quiet")

    def package(self, version):
        """source-package.sh's run on a commit whose changelog is at `version`."""
        (self.repository / "packaging/debian/changelog").write_text(
            f"sequence-demo ({version}) unstable; urgency=medium\n\n  * A release.\n\n"
            " -- A Maintainer <maintainer@example.org>  Tue, 14 Nov 2023 22:13:20 +0000\n")
        git(self.repository, "add", ".")
        git(self.repository, "commit", "--quiet", "-m", version)
        return subprocess.run(["bash", "scripts/source-package.sh", self.scratch / "out"], cwd=self.repository,
                              env=self.environment, capture_output=True, text=True, check=False)

    def test_makes_the_source_package_of_a_changelog_at_the_projects_version(self):
        run = self.package("1.2.3-1")
        self.assertEqual(run.returncode, 0, run.stderr)
        out = self.scratch / "out"
        self.assertEqual(run.stdout, f"{out}/sequence-demo_1.2.3-1.dsc\n")
        self.assertEqual(sorted(path.name for path in out.iterdir()),
                         ["sequence-demo_1.2.3-1.debian.tar.xz", "sequence-demo_1.2.3-1.dsc",
                          "sequence-demo_1.2.3.orig.tar.gz"])
        self.assertIn("\nVersion: 1.2.3-1\n", (out / "sequence-demo_1.2.3-1.dsc").read_text())
        with tarfile.open(out / "sequence-demo_1.2.3.orig.tar.gz") as original:
            self.assertIn("sequence-demo-1.2.3/CMakeLists.txt", original.getnames())

    def test_refuses_a_changelog_at_another_version(self):
        run = self.package("1.2.4-1")
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertIn("changelog is at 1.2.4-1, the project at 1.2.3; add a changelog entry for 1.2.3-1",
                      " ".join(run.stderr.split()))
        self.assertFalse((self.scratch / "out").exists() and any((self.scratch / "out").glob("*.dsc")))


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
