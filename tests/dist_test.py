#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests the release as its users and a distribution meet it, by value: the checksums hold; each
archive holds exactly its files, in order, with the modes (0755 for programs and directories,
0644 else), the commit's time and root as the owner (0/0, and no names in the zip and the
tarball); the zip's texts have Windows line ends and its notices name the build machine's
runtime packages with their versions and carry their copyright files; the tarball's program
needs at most GLIBC_2.17 and links only the C library and its loader (as objdump reads it), its
notices name the Debian 11 root's runtime packages and carry their copyright files, and it runs
in that root too; the Debian package has
its control fields, passes lintian, and unpacks into a scratch directory (it is never
installed); and every unpacked program (the exe under Wine) prints the expected six lines and
exits 0.

Usage: dist_test.py DIST EXPECTED_OUTPUT
  EXPECTED_OUTPUT: the program that prints the expected lines (tests/support)
"""

import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
problems = []


def fail(message):
    problems.append(message)


def run(command, **options):
    return subprocess.run(command, capture_output=True, check=False, **options)


def epoch():
    """The commit's time, which every entry of every archive carries."""
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    return int(run(["git", "-C", str(TOP), "log", "-1", "--format=%ct"], text=True).stdout)


def expect_entries(archive, entries, expected):
    """`entries` and `expected`: (name, mode, mtime, uid, gid, uname, gname) in order."""
    if entries != expected:
        fail(f"{archive} holds\n  " + "\n  ".join(map(str, entries)) +
             "\nnot\n  " + "\n  ".join(map(str, expected)))


def expect_output(name, command, expected, **options):
    finished = run(command, stdin=subprocess.DEVNULL, timeout=120, **options)
    if finished.returncode != 0:
        fail(f"{name} exited {finished.returncode}: {finished.stderr.decode(errors='replace')}")
    if finished.stdout != expected:
        fail(f"{name} printed {len(finished.stdout)} bytes, not the {len(expected)} expected")


def check_titles(name, text):
    """Each title of a README is underlined as long as it is, once the version is filled in."""
    for title, underline in re.findall(r"^(.+)\n([=-]+)$", text, re.MULTILINE):
        if len(underline) != len(title):
            fail(f"{name}: the title {title!r} has {len(title)} characters, its underline {len(underline)}")


def check_sums(dist):
    listed = {}
    for line in (dist / "SHA256SUMS").read_text(encoding="ascii").splitlines():
        digest, name = line.split("  ", 1)
        listed[name] = digest
    released = sorted(path.name for path in dist.iterdir() if path.name != "SHA256SUMS")
    if sorted(listed) != released:
        fail(f"SHA256SUMS lists {sorted(listed)}, dist/ holds {released}")
    for name, digest in listed.items():
        if hashlib.sha256((dist / name).read_bytes()).hexdigest() != digest:
            fail(f"SHA256SUMS does not hold for {name}")


def check_zip(path, when, expected_windows, scratch):
    top = path.name.removesuffix(".zip")
    dos_time = time.gmtime(when)[:5] + (time.gmtime(when)[5] // 2 * 2,)  # two-second steps
    files = ["README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "sequence-demo.exe"]
    with zipfile.ZipFile(path) as archive:
        entries = [(info.filename, oct(info.external_attr >> 16), info.date_time, info.create_system)
                   for info in archive.infolist()]
        expected = [(f"{top}/{name}", oct(0o100755 if name.endswith(".exe") else 0o100644),
                     dos_time, 3) for name in files]
        expect_entries(path.name, entries, expected)
        archive.extractall(scratch)
    unpacked = scratch / top
    for name in files[:3]:
        if re.search(rb"(?<!\r)\n", (unpacked / name).read_bytes()):
            fail(f"{name} in the zip has lines without Windows line ends")
    check_titles("the zip's README.txt", (unpacked / "README.txt").read_text(encoding="utf-8").replace("\r\n", "\n"))

    notices = (unpacked / "THIRD-PARTY-NOTICES.txt").read_text(encoding="utf-8").replace("\r\n", "\n")
    for package in ("mingw-w64-i686-dev", "gcc-mingw-w64-i686-win32", "g++-mingw-w64-i686-win32"):
        version = run(["dpkg-query", "-W", "-f=${Version}", package], text=True).stdout
        if f"{package} {version}" not in notices:
            fail(f"the notices do not name {package} {version}")
    for package in ("mingw-w64-i686-dev", "gcc-mingw-w64-i686-win32"):
        copyright_text = (Path("/usr/share/doc") / package / "copyright").read_text(encoding="utf-8")
        if copyright_text not in notices:
            fail(f"the notices do not carry the copyright file of {package}")
    if (unpacked / "LICENSE.txt").read_bytes().replace(b"\r\n", b"\n") != (TOP / "LICENSE").read_bytes():
        fail("LICENSE.txt in the zip is not the project's licence")

    expect_output("the unpacked exe under Wine",
                  [str(TOP / "scripts/wine.sh"), str(unpacked / "sequence-demo.exe")], expected_windows)


GLIBC_FLOOR = (2, 17)  # the oldest C library that the tarball's program may need
LINKED = {"libc.so.6", "ld-linux-x86-64.so.2"}  # all that it may link dynamically


def check_tarball(path, when, expected, scratch):
    top = path.name.removesuffix(".tar.gz")
    files = [("", 0o755), ("/README.txt", 0o644), ("/LICENSE", 0o644), ("/THIRD-PARTY-NOTICES.txt", 0o644),
             ("/sequence-demo", 0o755), ("/sequence-demo.1", 0o644)]
    with tarfile.open(path) as archive:
        entries = [(m.name, oct(m.mode), m.mtime, m.uid, m.gid, m.uname, m.gname) for m in archive]
        expect_entries(path.name, entries, [(top + name, oct(mode), when, 0, 0, "", "") for name, mode in files])
        archive.extractall(scratch)
    unpacked = scratch / top
    program = unpacked / "sequence-demo"
    readme = (unpacked / "README.txt").read_text(encoding="utf-8")
    check_titles("the tarball's README.txt", readme)

    # What the program asks of the system: C library versions, no C++ library, and these two.
    symbols = run(["objdump", "-T", str(program)], text=True).stdout
    glibc = sorted({tuple(map(int, v.split("."))) for v in re.findall(r"\bGLIBC_([0-9.]+)", symbols)})
    if not glibc or glibc[-1] > GLIBC_FLOOR:
        fail(f"the tarball's program needs GLIBC_{'.'.join(map(str, glibc[-1])) if glibc else '?'}, "
             f"more than {'.'.join(map(str, GLIBC_FLOOR))}")
    if re.search(r"\b(GLIBCXX|CXXABI)_", symbols):
        fail("the tarball's program needs the system's C++ library (GLIBCXX_ or CXXABI_ versions)")
    needed = set(re.findall(r"^\s*NEEDED\s+(\S+)$", run(["objdump", "-p", str(program)], text=True).stdout,
                            re.MULTILINE))
    if needed != LINKED:
        fail(f"the tarball's program links {sorted(needed)}, not {sorted(LINKED)}")
    floor = ".".join(map(str, glibc[-1])) if glibc else "?"
    for words in (f"GNU C library {floor} or later", f"GLIBC_{floor}", *sorted(LINKED)):
        if words not in readme:
            fail(f"the tarball's README.txt does not say {words!r}")

    # The notices: the build root's runtime packages, their versions and their copyright files.
    root = Path(run([str(TOP / "scripts/tarball-build.sh"), "--root"], text=True).stdout.strip())
    notices_file = unpacked / "THIRD-PARTY-NOTICES.txt"
    notices = notices_file.read_text(encoding="utf-8") if notices_file.exists() else ""
    for package in ("libstdc++-10-dev", "libgcc-10-dev", "libc6-dev"):
        version = run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "-W", "-f=${Version}", package],
                      text=True).stdout
        if not version or f"{package} {version}" not in notices:
            fail(f"the tarball's notices do not name {package} {version}")
        elif (root / "usr/share/doc" / package / "copyright").read_text(encoding="utf-8") not in notices:
            fail(f"the tarball's notices do not carry the copyright file of {package}")

    expect_output("the unpacked native program", [str(program)], expected)
    # And on Debian 11, in the root it was built in.
    expect_output("the unpacked native program in a Debian 11 root",
                  [str(TOP / "scripts/debian-root.sh"), "run", "--no-network", "--bind", f"{unpacked}:/tarball",
                   str(root), "/tarball/sequence-demo"], expected)


def ar_members(path):
    """The members of an ar archive: (name, mtime, uid, gid, mode)."""
    data = path.read_bytes()
    members, offset = [], 8
    while offset < len(data):
        header = data[offset:offset + 60].decode("ascii")
        size = int(header[48:58])
        members.append((header[0:16].strip().rstrip("/"), int(header[16:28]), int(header[28:34]),
                        int(header[34:40]), header[40:48].strip()))
        offset += 60 + size + size % 2
    return members


def check_deb(path, when, version, expected, scratch):
    fields = {}
    for field in ("Package", "Version", "Architecture", "Maintainer", "Depends", "Section", "Priority",
                  "Installed-Size", "Description"):
        fields[field] = run(["dpkg-deb", "-f", str(path), field], text=True).stdout.strip()
    wanted = {"Package": "sequence-demo", "Version": version, "Architecture": "amd64",
              "Section": "misc", "Priority": "optional"}
    for field, value in wanted.items():
        if fields[field] != value:
            fail(f"the package's {field} is {fields[field]!r}, not {value!r}")
    for dependency in ("libc6 (>=", "libstdc++6 (>="):
        if dependency not in fields["Depends"]:
            fail(f"the package's Depends ({fields['Depends']}) lacks {dependency}")
    for field in ("Maintainer", "Installed-Size", "Description"):
        if not fields[field]:
            fail(f"the package has no {field}")

    expect_entries(path.name, ar_members(path),
                   [(name, when, 0, 0, "100644") for name in ("debian-binary", "control.tar.xz", "data.tar.xz")])
    directories = ["./", "./usr/", "./usr/bin/", "./usr/share/", "./usr/share/doc/",
                   "./usr/share/doc/sequence-demo/", "./usr/share/lintian/", "./usr/share/lintian/overrides/",
                   "./usr/share/man/", "./usr/share/man/man1/"]
    files = {"./usr/bin/sequence-demo": 0o755, "./usr/share/doc/sequence-demo/README.md": 0o644,
             "./usr/share/doc/sequence-demo/changelog.gz": 0o644,
             "./usr/share/doc/sequence-demo/copyright": 0o644,
             "./usr/share/lintian/overrides/sequence-demo": 0o644,
             "./usr/share/man/man1/sequence-demo.1.gz": 0o644}
    expected_entries = sorted([(name, oct(0o755), when, 0, 0, "root", "root") for name in directories] +
                              [(name, oct(mode), when, 0, 0, "root", "root") for name, mode in files.items()])
    data = run(["dpkg-deb", "--fsys-tarfile", str(path)]).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        entries = [(m.name + ("/" if m.isdir() and not m.name.endswith("/") else ""), oct(m.mode), m.mtime,
                    m.uid, m.gid, m.uname, m.gname) for m in archive]
    expect_entries(path.name, sorted(entries), expected_entries)
    if [entry[0] for entry in entries] != sorted(entry[0] for entry in entries):
        fail(f"{path.name}'s files are not in sorted order")

    root = scratch / "root"
    if run(["dpkg-deb", "-x", str(path), str(root)]).returncode != 0:
        fail("dpkg-deb cannot unpack the package")
        return
    text = (root / "usr/share/doc/sequence-demo/copyright").read_text(encoding="utf-8")
    if not text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"):
        fail("the copyright file is not in Debian's machine-readable format")
    if "Copyright (c) 2026 The sequence-demo authors" not in text or "libc.so.6" not in text:
        fail("the copyright file lacks the licence or what the program links dynamically")
    expect_output("the unpacked package's program", [str(root / "usr/bin/sequence-demo")], expected)

    lintian = run(["lintian", "--fail-on", "error,warning", "--display-info", str(path)], text=True)
    print("lintian:", (lintian.stdout + lintian.stderr).strip() or "nothing to report")
    if lintian.returncode != 0:
        fail("lintian reports errors or warnings")


def main():
    dist, printer = Path(sys.argv[1]).resolve(), sys.argv[2]
    when = epoch()
    expected = run([printer]).stdout
    expected_windows = run([printer, "--windows"]).stdout
    version = run(["dpkg-parsechangelog", "-l", str(TOP / "packaging/debian/changelog"), "-S", "Version"],
                  text=True).stdout.strip()
    check_sums(dist)
    with tempfile.TemporaryDirectory() as scratch:
        for pattern, check, arguments in (
            ("*-win32.zip", check_zip, (expected_windows,)),
            ("*-linux-x86_64.tar.gz", check_tarball, (expected,)),
            ("*_amd64.deb", check_deb, (version, expected)),
        ):
            found = sorted(dist.glob(pattern))
            if len(found) != 1:
                fail(f"dist/ holds {len(found)} files like {pattern}, not one")
                continue
            place = Path(scratch) / found[0].name
            place.mkdir()
            check(found[0], when, *arguments, place)
    for problem in problems:
        print(f"dist_test: {problem}", file=sys.stderr)
    if problems:
        print(f"dist_test: {len(problems)} failed")
        return 1
    print("dist_test: the zip, the tarball and the Debian package hold what they should, as they should")
    return 0


if __name__ == "__main__":
    sys.exit(main())
