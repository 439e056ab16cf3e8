#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the program's icon and writes it as res/sequence-demo.ico (16, 24, 32, 48 and 64 pixels
as bitmaps, and 256 pixels PNG-compressed, as Explorer shows it large) and res/sequence-demo.png
(a 96-pixel preview for the README).

The icon is a console window holding a row of byte cells, the middle one swapped for an 'X', and
a cursor waiting below them. Shapes are laid out on a 48-unit square and rendered at each size
with 8x8 samples per pixel, so the small sizes stay smooth (the 256-pixel image, whose pixels are
small against its shapes, takes 3x3).

Usage: python3 res/make_icon.py           rewrite both files
       python3 res/make_icon.py --check   fail if the committed files differ from what this draws
"""

import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ICO = HERE / "sequence-demo.ico"
PNG = HERE / "sequence-demo.png"
BITMAP_SIZES = (16, 24, 32, 48, 64)
PNG_SIZE = 256
PREVIEW_SIZE = 96
SAMPLES = 8
LARGE_SAMPLES = 3

WINDOW = (0x1F, 0x29, 0x37)
TITLE_BAR = (0x3B, 0x82, 0xF6)
CELL = (0xE5, 0xE7, 0xEB)
REPLACED_CELL = (0xF5, 0x9E, 0x0B)
LETTER = (0x1F, 0x29, 0x37)
CURSOR = (0x34, 0xD3, 0x99)


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius**2


def near_segment(x, y, x0, y0, x1, y1, half_width):
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
    px, py = x0 + t * dx, y0 + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width**2


def color_at(x, y):
    """The colour of the drawing at a point of the 48-unit square, or None where it is clear."""
    if not in_rounded_rect(x, y, 2, 4, 46, 44, 5):
        return None
    if y < 12:
        return TITLE_BAR
    for left in (6, 19, 32):
        if in_rounded_rect(x, y, left, 18, left + 10, 30, 1.5):
            if left != 19:
                return CELL
            if near_segment(x, y, 21.5, 20.5, 26.5, 27.5, 1.4) or near_segment(
                x, y, 26.5, 20.5, 21.5, 27.5, 1.4
            ):
                return LETTER
            return REPLACED_CELL
    if 6 <= x <= 16 and 35 <= y <= 38.5:
        return CURSOR
    return WINDOW


def render(size, samples=SAMPLES):
    """Rows of straight (not premultiplied) RGBA pixels, top row first."""
    rows = []
    step = 48 / size / samples
    for py in range(size):
        row = []
        for px in range(size):
            totals = [0, 0, 0]
            covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    colour = color_at((px * samples + sx + 0.5) * step, (py * samples + sy + 0.5) * step)
                    if colour is not None:
                        covered += 1
                        for i in range(3):
                            totals[i] += colour[i]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * covered / samples**2)
                row.append(tuple(round(t / covered) for t in totals) + (alpha,))
        rows.append(row)
    return rows


def bmp_entry(rows):
    """An icon image as Windows reads it: a DIB header, BGRA pixels bottom-up, an empty mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def ico():
    """The icon file: the bitmaps, then the large image as a PNG (a width of 0 means 256)."""
    sizes = BITMAP_SIZES + (PNG_SIZE,)
    images = [bmp_entry(render(size)) for size in BITMAP_SIZES] + [png(render(PNG_SIZE, LARGE_SAMPLES))]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    size = len(rows)
    raw = b"".join(b"\0" + b"".join(bytes(pixel) for pixel in row) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    wanted = {ICO: ico(), PNG: png(render(PREVIEW_SIZE))}
    if sys.argv[1:] == ["--check"]:
        stale = [path.name for path, data in wanted.items() if not path.exists() or path.read_bytes() != data]
        if stale:
            print("out of date, remake with python3 res/make_icon.py:", ", ".join(stale))
            return 1
        return 0
    for path, data in wanted.items():
        path.write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
