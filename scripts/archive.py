# SPDX-License-Identifier: MIT
"""Writes the release's archives, the same to the bit from the same files whatever the umask, the
clock or the versions of the tools: everything under one top folder, in the order given, each
entry with the release's time, owner 0/0 without names, and mode 0755 for folders and programs,
0644 else; a tar.gz (its top folder the first entry) gzipped without a name or a time, a zip
(files only) compressed at level 9 with Unix permissions.

`files`: (name under the top folder, bytes or None for a folder, executable), in their order.
"""

import gzip
import io
import tarfile
import time
import zipfile


def mode(data, executable):
    return 0o755 if data is None or executable else 0o644


def write_tar_gz(path, top, files, when):
    """The tar.gz of `files` under `top` at the time `when`, in seconds since 1970."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for name, data, executable in [(top, None, True)] + [(f"{top}/{name}", *rest) for name, *rest in files]:
            entry = tarfile.TarInfo(name)
            entry.type = tarfile.DIRTYPE if data is None else tarfile.REGTYPE
            entry.size = len(data) if data is not None else 0
            entry.mode = mode(data, executable)
            entry.mtime = when
            entry.uid = entry.gid = 0
            entry.uname = entry.gname = ""
            archive.addfile(entry, io.BytesIO(data) if data is not None else None)
    # The entries carry the time; in gzip's header it would be a second copy, which `gzip -n` leaves out.
    with open(path, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=0) as packed:
        packed.write(buffer.getvalue())


def write_zip(path, top, files, when):
    """The zip of `files` under `top` at the time `when`, which a zip holds from 1980 on."""
    date_time = time.gmtime(when)[:6]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, data, executable in files:
            entry = zipfile.ZipInfo(f"{top}/{name}", date_time=date_time)
            entry.create_system = 3  # Unix, so that the permissions below count
            entry.external_attr = (0o100000 | mode(data, executable)) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data, compresslevel=9)
