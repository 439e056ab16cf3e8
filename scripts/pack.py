#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Packs the release archives from built programs, with the release's time, through
scripts/archive.py.

Writes into DIST: sequence-demo-VERSION-win32.zip (the exe, and README.txt, LICENSE.txt and the
third-party notices with Windows line ends) and sequence-demo-VERSION-linux-x86_64.tar.gz (the
native program built with GCC's runtime inside, its manual page, README.txt, LICENSE and the
runtime's notices).

Usage: pack.py DIST VERSION EXE NOTICES STAGE LINUX_NOTICES
  STAGE: the tarball's program installed there (DESTDIR) with the prefix /usr
"""

import re
import subprocess
import sys
from pathlib import Path

from archive import write_tar_gz, write_zip
from release_time import release_time

HERE = Path(__file__).resolve().parent
TOP = HERE.parent
PACKAGING = TOP / "packaging"


def needed_versions(program, prefix):
    """The symbol versions with `prefix` that the program needs, such as 2.17 of GLIBC_, lowest
    first."""
    symbols = subprocess.run(["objdump", "-T", str(program)], check=True, capture_output=True, text=True).stdout
    versions = set(re.findall(re.escape(prefix) + r"([0-9.]+)", symbols))
    return sorted(versions, key=lambda version: [int(part) for part in version.split(".")])


def needed_libraries(program):
    """The shared libraries that the program links dynamically, as its ELF header names them."""
    dynamic = subprocess.run(["objdump", "-p", str(program)], check=True, capture_output=True, text=True).stdout
    return re.findall(r"^\s*NEEDED\s+(\S+)$", dynamic, re.MULTILINE)


def windows_text(text):
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def readme(name, **values):
    """The README with its values filled in, and each title's underline as long as the title."""
    text = (PACKAGING / name).read_text(encoding="utf-8")
    for key, value in values.items():
        text = text.replace(f"@{key}@", value)
    text = re.sub(r"^(.+)\n([=-])\2*$", lambda title: title[1] + "\n" + title[2] * len(title[1]), text,
                  flags=re.MULTILINE)
    return text.encode("utf-8")


def main():
    dist, version, exe, notices, stage, linux_notices = (Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3]),
                                                         Path(sys.argv[4]), Path(sys.argv[5]), Path(sys.argv[6]))
    dist.mkdir(parents=True, exist_ok=True)
    when = release_time()
    licence = (TOP / "LICENSE").read_bytes()

    windows = f"sequence-demo-{version}-win32"
    write_zip(
        dist / f"{windows}.zip",
        windows,
        [
            ("README.txt", windows_text(readme("README-windows.txt", VERSION=version)), False),
            ("LICENSE.txt", windows_text(licence), False),
            ("THIRD-PARTY-NOTICES.txt", windows_text(notices.read_bytes()), False),
            ("sequence-demo.exe", exe.read_bytes(), True),
        ],
        when,
    )

    program = stage / "usr/bin/sequence-demo"
    if needed_versions(program, "GLIBCXX_") or needed_versions(program, "CXXABI_"):
        sys.exit(f"pack: {program} needs the system's C++ library; the tarball's carries its own "
                 "(scripts/tarball-build.sh)")
    linux = f"sequence-demo-{version}-linux-x86_64"
    linux_readme = readme(
        "README-linux.txt",
        VERSION=version,
        GLIBC=needed_versions(program, "GLIBC_")[-1],
        NEEDED=" and ".join(needed_libraries(program)),
    )
    write_tar_gz(
        dist / f"{linux}.tar.gz",
        linux,
        [
            ("README.txt", linux_readme, False),
            ("LICENSE", licence, False),
            ("THIRD-PARTY-NOTICES.txt", linux_notices.read_bytes(), False),
            ("sequence-demo", program.read_bytes(), True),
            ("sequence-demo.1", (stage / "usr/share/man/man1/sequence-demo.1").read_bytes(), False),
        ],
        when,
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
