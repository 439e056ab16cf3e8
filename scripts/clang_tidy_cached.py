#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs clang-tidy over each source file that a compilation database builds, side by side, and
prints what it finds. A file passes at once, without clang-tidy, where the same clang-tidy, with
the same configuration, arguments and compile command, passed over the same source before: the
source as the compiler's preprocessor gives it, every header it includes within, with this
tree's path taken out. Each pass is kept as an empty file named by that hash, in
$SEQUENCE_DEMO_TIDY_CACHE (default ~/.cache/sequence-demo/clang-tidy).

Usage: clang_tidy_cached.py JOBS DATABASE_DIR [CLANG_TIDY_ARGUMENT...] -- FILE...
  FILE: a source; those that the database does not build are passed over
"""

import concurrent.futures
import hashlib
import json
import os
import pathlib
import shlex
import subprocess
import sys

TOP = pathlib.Path(__file__).resolve().parent.parent


def preprocessed(entry):
    """The entry's source through its compiler's preprocessor, or None where that failed."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    command, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word == "-o":
            skip = True
        elif word != "-c":
            command.append(word)
    # Comments kept: a NOLINT in one changes what clang-tidy finds.
    result = subprocess.run(command + ["-E", "-C"], cwd=entry["directory"], capture_output=True, check=False)
    return result.stdout if result.returncode == 0 else None


def key(entry, arguments, version, configurations):
    """The hash of all that clang-tidy's findings over the entry depend on, or None."""
    source = preprocessed(entry)
    if source is None:
        return None
    digest = hashlib.sha256()
    top = str(TOP).encode()
    for part in [version, configurations, "\0".join(arguments).encode(),
                 json.dumps(entry, sort_keys=True).encode(), source]:
        digest.update(part.replace(top, b"."))
        digest.update(b"\0")
    return digest.hexdigest()


def main():
    jobs, database = int(sys.argv[1]), pathlib.Path(sys.argv[2]).resolve()
    rest = sys.argv[3:]
    arguments, files = rest[:rest.index("--")], rest[rest.index("--") + 1:]
    cache = pathlib.Path(os.environ.get("SEQUENCE_DEMO_TIDY_CACHE")
                         or pathlib.Path.home() / ".cache/sequence-demo/clang-tidy")
    cache.mkdir(parents=True, exist_ok=True)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout
    listed = subprocess.run(["git", "ls-files", "-z", "--", "*.clang-tidy", ".clang-tidy"], cwd=TOP,
                            capture_output=True, check=True).stdout.split(b"\0")
    configurations = b"".join(name + b"\0" + (TOP / name.decode()).read_bytes() for name in sorted(listed) if name)
    entries = {}
    for entry in json.loads((database / "compile_commands.json").read_text()):
        entries.setdefault(str(pathlib.Path(entry["directory"], entry["file"]).resolve()), entry)
    wanted = [name for name in dict.fromkeys(str(pathlib.Path(f).resolve()) for f in files) if name in entries]

    def tidy(name):
        """clang-tidy's findings over one file, or nothing where it passed now or before."""
        hashed = key(entries[name], arguments, version, configurations)
        if hashed and (cache / hashed).exists():
            return b""
        result = subprocess.run(["clang-tidy", "-p", str(database), "--quiet"] + arguments + [name],
                                stdin=subprocess.DEVNULL, capture_output=True, check=False)
        found = result.stdout + result.stderr
        if result.returncode == 0 and hashed and b"warning:" not in found and b"error:" not in found:
            (cache / hashed).touch()
        return found

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for found in pool.map(tidy, wanted):
            sys.stdout.buffer.write(found)
    return 0


if __name__ == "__main__":
    sys.exit(main())
