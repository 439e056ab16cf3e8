#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the third-party notices of a program with runtime code linked in: the Windows exe, or
the Linux tarball's program: what its link map says the linker took from outside the project
(archive members and start-up objects), which Debian package of the build machine supplied each
file, with its version, and that package's copyright file as the machine has it.

Usage: notices.py LINK_MAP OUTPUT [windows|linux]   (windows unless told)
"""

import os
import re
import subprocess
import sys
from pathlib import Path

INTRO_WINDOWS = """Third-party code in sequence-demo.exe
=====================================

sequence-demo.exe is the sequence-demo authors' work under the MIT licence
(LICENSE.txt). To run on its own, it carries runtime code of its compiler,
linked in statically, whose licences ask that copies of the program in
binary form reproduce their notices. Those runtimes, the files they came in
and their notices, as the Debian packages of the build machine state them,
follow.

The GCC runtime libraries (libgcc, libstdc++) are under the GNU General
Public License with the GCC Runtime Library Exception, which allows them in
a program under any licence. The mingw-w64 runtime is mostly under the
Zope Public License 2.1, with other permissive notices for some parts
(among them Lucent's for the gdtoa number conversions).
"""


def linked_files(link_map):
    """The files outside the build tree that the link took code from: the archives whose members
    it took in, each such member a line of its own that starts with the archive's path (the map's
    headings are in the linker's language, so none is looked for), and the objects it loaded."""
    files = set()
    for line in link_map.read_text(encoding="utf-8", errors="replace").splitlines():
        member = re.match(r"(/\S+\.a)\(", line)
        if member:
            files.add(member.group(1))
        elif line.startswith("LOAD /") and line.endswith(".o"):
            files.add(line.split(maxsplit=1)[1])
    return sorted({os.path.realpath(name) for name in files})


def package_of(path):
    found = subprocess.run(["dpkg", "-S", path], check=True, capture_output=True, text=True).stdout
    return found.split(":", 1)[0].strip()


def version_of(package):
    return subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], check=True,
                          capture_output=True, text=True).stdout


INTRO_LINUX = """Third-party code in sequence-demo
=================================

sequence-demo is the sequence-demo authors' work under the MIT licence
(LICENSE). So that it runs on older Linux systems too, it carries runtime
code of its compiler, GCC, linked in statically: the GNU C++ library
(libstdc++) and libgcc, with the C library's start-up code. Their licences
ask that copies of the program in binary form reproduce their notices. The
files they came in and their notices, as the Debian packages of the build
root (Debian 11) state them, follow.

The GCC runtime libraries (libgcc, libstdc++) are under the GNU General
Public License with the GCC Runtime Library Exception, which allows them in
a program under any licence. The GNU C library's start-up files are under
the GNU Lesser General Public License with an exception for such linking.
The C library itself stays outside the program: it is the system's own.
"""

INTROS = {"windows": INTRO_WINDOWS, "linux": INTRO_LINUX}


def main():
    link_map, output = Path(sys.argv[1]), Path(sys.argv[2])
    intro = INTROS[sys.argv[3] if len(sys.argv) > 3 else "windows"]
    files = linked_files(link_map)
    if not files:
        sys.exit(f"notices: the link map {link_map} names no third-party file")
    packages = {}
    for path in files:
        packages.setdefault(package_of(path), []).append(path)

    parts = [intro, "\nThe runtimes\n------------\n"]
    for package, paths in sorted(packages.items()):
        parts.append(f"\n{package} {version_of(package)}:\n")
        parts.extend(f"  {os.path.basename(path)}\n" for path in paths)
    seen = {}
    for package in sorted(packages):
        copyright_file = Path("/usr/share/doc") / package / "copyright"
        text = copyright_file.read_text(encoding="utf-8", errors="replace")
        if text in seen:
            parts.append(f"\n{package}: the same notices as {seen[text]}, above.\n")
            continue
        seen[text] = package
        title = f"Notices of {package} {version_of(package)} ({copyright_file})"
        parts.append(f"\n\n{title}\n{'=' * len(title)}\n\n{text}")
    output.write_text("".join(parts), encoding="utf-8")


if __name__ == "__main__":
    main()
