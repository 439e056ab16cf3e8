#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests the release as its users and a distribution meet it, by value: the checksums hold and every
file is 0644; each archive holds exactly its files, in order, with the modes (0755 for programs and
directories, 0644 else), the release's time and root as the owner (0/0, and no names in the zip and
the tarballs), each tar.gz gzipped without a name or a time; the source archive holds the commit's
files less those marked export-ignore, and is the Debian source package's .orig; made again with a
SOURCE_DATE_EPOCH given, the source archive, the zip and the tarball carry that time, or 1980-01-01
for a time before 1980; the zip's texts have Windows line ends and its notices list, under each of
the build machine's runtime packages with its version, a file it supplied, and carry their copyright
files; each README's titles are underlined as long as they are; the tarball's program needs at most
GLIBC_2.17 and links only the C library and its loader (as objdump reads it), its notices name the
Debian 11 root's runtime packages and carry their copyright files, and it runs in that root too; the
Debian package has its control fields and the Installed-Size of its files, its documentation
compressed as Debian's policy says, a copyright file that names what the program links and holds the
licence; the tested build's .changes and .buildinfo list the shipped files as they are, and the
release's time; the package unpacks into a scratch directory (it is never installed here: lintian,
autopkgtest and piuparts judged it where sbuild built it, and its DEP-8 tests ran its program); and
the unpacked programs of the zip (under Wine) and of the tarball print the expected six lines and
exit 0. The version is the Debian changelog's.

Usage: dist_test.py DIST EXPECTED_OUTPUT
  EXPECTED_OUTPUT: the file of the expected lines (tests/fixtures/expected-output), which the exe
  writes with Windows' line ends
"""

import gzip
import hashlib
import io
import math
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(TOP / "scripts"))
from release_time import release_time  # noqa: E402  (the rule that the release followed)

problems = []


def fail(message):
    problems.append(message)


def run(command, **options):
    return subprocess.run(command, capture_output=True, check=False, **options)


def expect_entries(archive, entries, expected):
    """`entries` and `expected`: (name, mode, mtime, uid, gid, uname, gname) in order."""
    if entries != expected:
        fail(f"{archive} holds\n  " + "\n  ".join(map(str, entries)) +
             "\nnot\n  " + "\n  ".join(map(str, expected)))


def expect_output(name, command, expected, **options):
    try:
        finished = run(command, stdin=subprocess.DEVNULL, timeout=120, **options)
    except OSError as error:  # not executable, say, which the entries' modes report too
        fail(f"{name} cannot be run: {error.strerror}")
        return
    if finished.returncode != 0:
        fail(f"{name} exited {finished.returncode}: {finished.stderr.decode(errors='replace')}")
    if finished.stdout != expected:
        fail(f"{name} printed {len(finished.stdout)} bytes, not the {len(expected)} expected")


def unpacked_file(folder, name, archive):
    """The bytes of an unpacked entry, or None, and a failure that names it, where it is missing."""
    path = folder / name
    if not path.is_file():
        fail(f"{archive} has no {name}")
        return None
    return path.read_bytes()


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
        if (dist / name).is_file() and hashlib.sha256((dist / name).read_bytes()).hexdigest() != digest:
            fail(f"SHA256SUMS does not hold for {name}")
    for path in sorted(dist.iterdir()):
        if path.stat().st_mode & 0o7777 != 0o644:  # a web server must be able to hand it out
            fail(f"{path.name} has the mode {oct(path.stat().st_mode & 0o7777)}, not 0o644")


def runtime_list(notices):
    """The notices' list of runtime packages: {package: (version, [file, ...])}."""
    listed = notices.split("\nThe runtimes\n------------\n", 1)[-1].split("\n\nNotices of ", 1)[0]
    return {package: (version, files.split())
            for package, version, files in re.findall(r"^(\S+) (\S+):\n((?:  \S+\n)+)", listed, re.MULTILINE)}


# A file that each runtime package must be listed with: its start-up object or its library.
RUNTIME_FILES = (("mingw-w64-i686-dev", "crt2.o"), ("gcc-mingw-w64-i686-win32", "crtbegin.o"),
                 ("g++-mingw-w64-i686-win32", "libstdc++.a"))


ZIP_FILES = ["README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "sequence-demo.exe"]


def check_zip_entries(path, when):
    top = path.name.removesuffix(".zip")
    dos_time = time.gmtime(when)[:5] + (time.gmtime(when)[5] // 2 * 2,)  # two-second steps
    with zipfile.ZipFile(path) as archive:
        entries = [(info.filename, oct(info.external_attr >> 16), info.date_time, info.create_system)
                   for info in archive.infolist()]
    expected = [(f"{top}/{name}", oct(0o100755 if name.endswith(".exe") else 0o100644), dos_time, 3)
                for name in ZIP_FILES]
    expect_entries(path.name, entries, expected)


def check_zip(path, when, expected_windows, scratch):
    top = path.name.removesuffix(".zip")
    check_zip_entries(path, when)
    with zipfile.ZipFile(path) as archive:
        archive.extractall(scratch)
    unpacked = scratch / top
    texts = {name: unpacked_file(unpacked, name, path.name) for name in ZIP_FILES[:3]}
    for name, text in texts.items():
        if text is not None and re.search(rb"(?<!\r)\n", text):
            fail(f"{name} in the zip has lines without Windows line ends")
    if texts["README.txt"] is not None:
        check_titles("the zip's README.txt", texts["README.txt"].decode("utf-8").replace("\r\n", "\n"))

    if texts["THIRD-PARTY-NOTICES.txt"] is not None:
        notices = texts["THIRD-PARTY-NOTICES.txt"].decode("utf-8").replace("\r\n", "\n")
        runtimes = runtime_list(notices)
        for package, linked in RUNTIME_FILES:
            version = run(["dpkg-query", "-W", "-f=${Version}", package], text=True).stdout
            if runtimes.get(package, ("", []))[0] != version:
                fail(f"the notices do not list {package} {version}")
            elif linked not in runtimes[package][1]:
                fail(f"the notices do not list {linked} under {package}")
        for package in ("mingw-w64-i686-dev", "gcc-mingw-w64-i686-win32"):
            copyright_text = (Path("/usr/share/doc") / package / "copyright").read_text(encoding="utf-8")
            if copyright_text not in notices:
                fail(f"the notices do not carry the copyright file of {package}")
    licence = texts["LICENSE.txt"]
    if licence is not None and licence.replace(b"\r\n", b"\n") != (TOP / "LICENSE").read_bytes():
        fail("LICENSE.txt in the zip is not the project's licence")

    if (unpacked / "sequence-demo.exe").is_file():
        expect_output("the unpacked exe under Wine",
                      [str(TOP / "scripts/wine.sh"), str(unpacked / "sequence-demo.exe")], expected_windows)


# Likewise for the tarball's program, built in the Debian 11 root.
TARBALL_RUNTIME_FILES = (("libc6-dev", "Scrt1.o"), ("libgcc-10-dev", "crtbeginS.o"),
                         ("libstdc++-10-dev", "libstdc++.a"))
GLIBC_FLOOR = (2, 17)  # the oldest C library that the tarball's program may need
LINKED = {"libc.so.6", "ld-linux-x86-64.so.2"}  # all that it may link dynamically


def check_gzip_header(path):
    header = path.read_bytes()[:10]
    if header[3] & 0x08 or int.from_bytes(header[4:8], "little") != 0:
        fail(f"{path.name}'s gzip header holds a file name or a time")


def check_tarball_entries(path, when):
    top = path.name.removesuffix(".tar.gz")
    files = [("", 0o755), ("/README.txt", 0o644), ("/LICENSE", 0o644), ("/THIRD-PARTY-NOTICES.txt", 0o644),
             ("/sequence-demo", 0o755), ("/sequence-demo.1", 0o644)]
    check_gzip_header(path)
    with tarfile.open(path) as archive:
        entries = [(m.name, oct(m.mode), m.mtime, m.uid, m.gid, m.uname, m.gname) for m in archive]
    expect_entries(path.name, entries, [(top + name, oct(mode), when, 0, 0, "", "") for name, mode in files])


def check_tarball(path, when, expected, scratch):
    top = path.name.removesuffix(".tar.gz")
    check_tarball_entries(path, when)
    with tarfile.open(path) as archive:
        archive.extractall(scratch)
    unpacked = scratch / top
    program = unpacked / "sequence-demo"
    readme_bytes = unpacked_file(unpacked, "README.txt", path.name)
    readme = readme_bytes.decode("utf-8") if readme_bytes is not None else ""
    check_titles("the tarball's README.txt", readme)
    if not program.is_file():
        fail(f"{path.name} has no sequence-demo")
        return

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
    root = Path(run([str(TOP / "scripts/debian-root.sh"), "cached", "debian11"], text=True).stdout.strip())
    notices_file = unpacked / "THIRD-PARTY-NOTICES.txt"
    notices = notices_file.read_text(encoding="utf-8") if notices_file.exists() else ""
    runtimes = runtime_list(notices)
    for package, linked in TARBALL_RUNTIME_FILES:
        version = run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "-W", "-f=${Version}", package],
                      text=True).stdout
        if not version or runtimes.get(package, ("", []))[0] != version:
            fail(f"the tarball's notices do not list {package} {version}")
        elif linked not in runtimes[package][1]:
            fail(f"the tarball's notices do not list {linked} under {package}")
        elif (root / "usr/share/doc" / package / "copyright").read_text(encoding="utf-8") not in notices:
            fail(f"the tarball's notices do not carry the copyright file of {package}")

    expect_output("the unpacked native program", [str(program)], expected)
    # And on Debian 11, in the root it was built in.
    expect_output("the unpacked native program in a Debian 11 root",
                  [str(TOP / "scripts/debian-root.sh"), "run", "--no-network", "--bind", f"{unpacked}:/tarball",
                   str(root), "/tarball/sequence-demo"], expected)


def git(*arguments):
    return subprocess.run(["git", "-C", str(TOP), *arguments], check=True, capture_output=True).stdout


def exported_entries():
    """The commit's folders and files that a source archive carries, in the tree's order: those that
    .gitattributes does not mark export-ignore, nor any folder above them: (path, mode, folder)"""
    listed = [line.split(b"\t", 1) for line in git("ls-tree", "-r", "-t", "-z", "HEAD").split(b"\0") if line]
    paths = [path.decode() for _, path in listed]
    attributes = git("check-attr", "-z", "export-ignore", "--", *paths).split(b"\0")
    ignored = {attributes[i].decode() for i in range(0, len(attributes) - 2, 3) if attributes[i + 2] == b"set"}
    entries = []
    for (head, path) in zip((head for head, _ in listed), paths):
        parts = path.split("/")
        if any("/".join(parts[:depth]) in ignored for depth in range(1, len(parts) + 1)):
            continue
        mode = head.split()[0].decode()
        entries.append((path, {"040000": 0o755, "100755": 0o755, "100644": 0o644}[mode], mode == "040000"))
    return entries


def check_source_archive(path, when, scratch):
    top = path.name.removesuffix(".tar.gz")
    check_gzip_header(path)
    exported = exported_entries()
    expected = [(top, oct(0o755), when, 0, 0, "", "")]
    expected += [(f"{top}/{name}", oct(mode), when, 0, 0, "", "") for name, mode, _ in exported]
    with tarfile.open(path) as archive:
        entries = [(m.name, oct(m.mode), m.mtime, m.uid, m.gid, m.uname, m.gname) for m in archive]
        expect_entries(path.name, entries, expected)
        archive.extractall(scratch)
    for name, _, folder in exported:
        if not folder and (scratch / top / name).is_file() and \
                (scratch / top / name).read_bytes() != git("show", f"HEAD:{name}"):
            fail(f"{path.name}'s {name} is not the commit's")


# Times that a caller may give as SOURCE_DATE_EPOCH, neither of them the changelog's, and the time
# that every archive then carries: the given one, or 1980-01-01 00:00:00 UTC for one before 1980,
# which a zip cannot hold.
GIVEN_TIMES = [("a given time", 1000000000, 1000000000), ("a time before 1980", 1, 315532800)]


def check_given_times(version, source, windows, linux, scratch):
    """The source archive, the zip and the tarball of the upstream `version` made again with each of
    GIVEN_TIMES, by the scripts that made the release, the last two from the files that the release's
    zip (`windows`) and tarball (`linux`) unpacked into `scratch`."""
    unpacked_zip = scratch / windows.name / windows.name.removesuffix(".zip")
    unpacked_tarball = scratch / linux.name / linux.name.removesuffix(".tar.gz")
    stage = scratch / "stage"
    for name, folder in (("sequence-demo", "usr/bin"), ("sequence-demo.1", "usr/share/man/man1")):
        (stage / folder).mkdir(parents=True)
        shutil.copy(unpacked_tarball / name, stage / folder)
    for case, given, carried in GIVEN_TIMES:
        already = len(problems)
        made = scratch / f"made with {given}"
        made.mkdir()
        environment = {**os.environ, "SOURCE_DATE_EPOCH": str(given)}
        for command in (
            [TOP / "scripts/source_archive.py", made / source.name, source.name.removesuffix(".tar.gz"), "HEAD"],
            [TOP / "scripts/pack.py", made, version, unpacked_zip / "sequence-demo.exe",
             unpacked_zip / "THIRD-PARTY-NOTICES.txt", stage, unpacked_tarball / "THIRD-PARTY-NOTICES.txt"],
        ):
            finished = run([sys.executable, *map(str, command)], cwd=TOP, env=environment, text=True)
            if finished.returncode != 0:
                fail(f"{command[0].name} failed: {finished.stderr.strip()}")
        for path, check, *arguments in ((made / source.name, check_source_archive, made / "source"),
                                        (made / windows.name, check_zip_entries),
                                        (made / linux.name, check_tarball_entries)):
            if path.is_file():
                check(path, carried, *arguments)
            else:
                fail(f"{path.name} was not made")
        problems[already:] = [f"with {case} (SOURCE_DATE_EPOCH={given}): {problem}" for problem in problems[already:]]


def dsc_files(dsc):
    """The files that a .dsc lists with their SHA-256: {name: (digest, size)}."""
    listed = dsc.read_text(encoding="utf-8").split("\nChecksums-Sha256:\n", 1)[-1]
    return {name: (digest, int(size)) for digest, size, name in
            re.findall(r"^ ([0-9a-f]{64}) (\d+) (\S+)$", listed.split("\nFiles:\n")[0], re.MULTILINE)}


def check_source_package(dsc, when, version, source_archive, scratch):
    upstream = version.rsplit("-", 1)[0]
    orig, debian = f"sequence-demo_{upstream}.orig.tar.gz", f"sequence-demo_{version}.debian.tar.xz"
    listed = dsc_files(dsc)
    if sorted(listed) != sorted([orig, debian]):
        fail(f"{dsc.name} lists {sorted(listed)}, not {orig} and {debian}")
    for name, (digest, size) in listed.items():
        path = dsc.parent / name
        if not path.is_file() or hashlib.sha256(path.read_bytes()).hexdigest() != digest or path.stat().st_size != size:
            fail(f"{dsc.name}'s checksum of {name} does not hold")
    if (dsc.parent / orig).is_file() and (dsc.parent / orig).read_bytes() != source_archive.read_bytes():
        fail(f"{orig} is not the source archive {source_archive.name}")
    if "\nFormat: 3.0 (quilt)\n" not in "\n" + dsc.read_text(encoding="utf-8"):
        fail(f"{dsc.name} is not in the format 3.0 (quilt)")
    if (dsc.parent / debian).is_file():
        with tarfile.open(dsc.parent / debian) as archive:
            files = {m.name: archive.extractfile(m).read() for m in archive if m.isfile()}
        wanted = {f"debian/{name.removeprefix('packaging/debian/')}": git("show", f"HEAD:{name}")
                  for name in git("ls-files", "packaging/debian").decode().split()}
        if files != wanted:
            fail(f"{debian} holds {sorted(files)}, not packaging/debian's {sorted(wanted)}")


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


def installed_size(members):
    """What dpkg-gencontrol counts, in KiB, for the package's files (deb-substvars(5)): each regular
    file or symbolic link rounded up to whole KiB, 1 for anything else."""
    return sum(math.ceil(m.size / 1024) if m.isfile() or m.issym() else 1 for m in members)


def check_copyright(text, program):
    if not text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"):
        fail("the copyright file is not in Debian's machine-readable format")
    dynamic = run(["readelf", "-dW", str(program)], text=True).stdout
    for library in re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic):
        if library not in text:
            fail(f"the copyright file does not state the terms of {library}, which the program links")
    licence = (TOP / "LICENSE").read_text(encoding="utf-8").split("\n", 2)[2]  # after its title
    # The licence paragraph's text: each line indented by one space, "." for an empty line.
    stated = "\n".join("" if line == " ." else line.removeprefix(" ")
                       for line in text.split("\nLicense: Expat\n")[-1].splitlines())
    if stated.strip() != licence.strip():
        fail("the copyright file's Expat licence is not the text of LICENSE")


def listed_sha256(path):
    """The files that a .changes or .buildinfo lists with their SHA-256: {name: (digest, size)}."""
    listed = path.read_text(encoding="utf-8").split("\nChecksums-Sha256:\n", 1)[-1]
    return {name: (digest, int(size)) for digest, size, name in
            re.findall(r"^ ([0-9a-f]{64}) (\d+) (\S+)$", re.split(r"\n(?=\S)", listed, maxsplit=1)[0],
                       re.MULTILINE)}


def shipped(path):
    """A file of the release as a .changes lists it: (digest, size)."""
    return hashlib.sha256(path.read_bytes()).hexdigest(), path.stat().st_size


def check_build_record(changes, when, version, scratch):
    """The tested build's .changes lists the release's .deb and the .buildinfo beside it, as they
    are; the .buildinfo lists the .deb too, and the time that the build took from the changelog."""
    dist = changes.parent
    deb, buildinfo = dist / f"sequence-demo_{version}_amd64.deb", dist / f"sequence-demo_{version}_amd64.buildinfo"
    if not buildinfo.is_file() or not deb.is_file():
        fail(f"dist/ holds no {buildinfo.name} or {deb.name} beside {changes.name}")
        return
    if listed_sha256(changes) != {deb.name: shipped(deb), buildinfo.name: shipped(buildinfo)}:
        fail(f"{changes.name} lists {listed_sha256(changes)}, not the {deb.name} and {buildinfo.name} shipped")
    if listed_sha256(buildinfo) != {deb.name: shipped(deb)}:
        fail(f"{buildinfo.name} lists {listed_sha256(buildinfo)}, not the {deb.name} shipped")
    if f'\n SOURCE_DATE_EPOCH="{when}"\n' not in buildinfo.read_text(encoding="utf-8"):
        fail(f"{buildinfo.name} does not record the release's time, SOURCE_DATE_EPOCH={when}")


def check_deb(path, when, version, scratch):
    fields = {}
    for field in ("Package", "Version", "Architecture", "Multi-Arch", "Maintainer", "Depends", "Section",
                  "Priority", "Installed-Size", "Description"):
        fields[field] = run(["dpkg-deb", "-f", str(path), field], text=True).stdout.strip()
    wanted = {"Package": "sequence-demo", "Version": version, "Architecture": "amd64", "Multi-Arch": "foreign",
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
    readme = (TOP / "doc/README.md").read_bytes()
    # Debian's policy (12.3): documentation larger than 4 kB is compressed with gzip -9n.
    readme_name = "README.md.gz" if len(readme) > 4096 else "README.md"
    directories = ["./", "./usr/", "./usr/bin/", "./usr/share/", "./usr/share/doc/",
                   "./usr/share/doc/sequence-demo/", "./usr/share/lintian/", "./usr/share/lintian/overrides/",
                   "./usr/share/man/", "./usr/share/man/man1/"]
    files = {"./usr/bin/sequence-demo": 0o755, f"./usr/share/doc/sequence-demo/{readme_name}": 0o644,
             "./usr/share/doc/sequence-demo/changelog.Debian.gz": 0o644,
             "./usr/share/doc/sequence-demo/copyright": 0o644,
             "./usr/share/lintian/overrides/sequence-demo": 0o644,
             "./usr/share/man/man1/sequence-demo.1.gz": 0o644}
    expected_entries = sorted([(name, oct(0o755), when, 0, 0, "root", "root") for name in directories] +
                              [(name, oct(mode), when, 0, 0, "root", "root") for name, mode in files.items()])
    data = run(["dpkg-deb", "--fsys-tarfile", str(path)]).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as archive:
        members = archive.getmembers()
    entries = [(m.name + ("/" if m.isdir() and not m.name.endswith("/") else ""), oct(m.mode), m.mtime,
                m.uid, m.gid, m.uname, m.gname) for m in members]
    expect_entries(path.name, sorted(entries), expected_entries)
    if [entry[0] for entry in entries] != sorted(entry[0] for entry in entries):
        fail(f"{path.name}'s files are not in sorted order")
    # dpkg-gencontrol counts the package's folder as it is then, with its still empty DEBIAN/.
    if fields["Installed-Size"] not in (str(installed_size(members)), str(installed_size(members) + 1)):
        fail(f"the package's Installed-Size is {fields['Installed-Size']} KiB, while its files take "
             f"{installed_size(members)} KiB")

    root = scratch / "root"
    if run(["dpkg-deb", "-x", str(path), str(root)]).returncode != 0:
        fail("dpkg-deb cannot unpack the package")
        return
    doc = root / "usr/share/doc/sequence-demo"
    for document in sorted(doc.iterdir()):
        if document.suffix == ".gz":
            if document.read_bytes()[3] & 0x08 or int.from_bytes(document.read_bytes()[4:8], "little"):
                fail(f"{document.name} is gzipped with a name or a time")
        elif document.name != "copyright" and document.stat().st_size > 4096:
            fail(f"{document.name} is larger than 4 kB and not compressed")
    installed = unpacked_file(doc, readme_name, path.name)
    if installed is not None and (gzip.decompress(installed) if readme_name.endswith(".gz") else installed) != readme:
        fail(f"the package's {readme_name} is not the users' README, doc/README.md")
    text = unpacked_file(doc, "copyright", path.name)
    if text is not None:
        check_copyright(text.decode("utf-8"), root / "usr/bin/sequence-demo")
        address = re.search(r"<(.*)>", fields["Maintainer"])
        if address and address[1] in text.decode("utf-8"):
            fail(f"the copyright file names the maintainer's address {address[1]}, which stands in the control file")


def main():
    dist, expected = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).read_bytes()
    when = release_time()
    expected_windows = expected.replace(b"\n", b"\r\n")
    version = run(["dpkg-parsechangelog", "-l", str(TOP / "packaging/debian/changelog"), "-S", "Version"],
                  text=True).stdout.strip()
    upstream = version.rsplit("-", 1)[0]
    source = dist / f"sequence-demo-{upstream}.tar.gz"
    check_sums(dist)
    with tempfile.TemporaryDirectory() as scratch:
        released = {}
        for pattern, check, arguments in (
            (source.name, check_source_archive, ()),
            (f"sequence-demo_{version}.dsc", check_source_package, (version, source)),
            ("*-win32.zip", check_zip, (expected_windows,)),
            ("*-linux-x86_64.tar.gz", check_tarball, (expected,)),
            ("*_amd64.deb", check_deb, (version,)),
            ("*_amd64.changes", check_build_record, (version,)),
        ):
            found = sorted(dist.glob(pattern))
            if len(found) != 1:
                fail(f"dist/ holds {len(found)} files like {pattern}, not one")
                continue
            released[pattern] = found[0]
            place = Path(scratch) / found[0].name
            place.mkdir()
            check(found[0], when, *arguments, place)
        if len(released) == 6:
            check_given_times(upstream, source, released["*-win32.zip"], released["*-linux-x86_64.tar.gz"], Path(scratch))
    for problem in problems:
        print(f"dist_test: {problem}", file=sys.stderr)
    if problems:
        print(f"dist_test: {len(problems)} failed")
        return 1
    print("dist_test: the source archive, the Debian source package, the zip, the tarball, the Debian "
          "package and its build's record hold what they should, as they should")
    return 0


if __name__ == "__main__":
    sys.exit(main())
