#!/usr/bin/env python3
"""Writes the demo's pictures: system.qxg (a plain BMP) and petal.qxg (two particle
characters on a colour-key background, with their cell table)."""
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent


def bmp(width, height, pixel):
    """A 24-bit BMP; pixel(x, y) gives 0xRRGGBB with y counted from the top."""
    row_bytes = (width * 3 + 3) & ~3
    data = bytearray()
    for y in reversed(range(height)):  # rows are stored bottom-up
        row = bytearray()
        for x in range(width):
            c = pixel(x, y)
            row += bytes((c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF))
        row += bytes(row_bytes - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def qxg(colour, cells, kind):
    cell_bytes = b"".join(struct.pack("<8i", *c) for c in cells)
    header = bytearray(64)
    header[0:3] = b"QXG"
    struct.pack_into("<HI", header, 6, kind, 64)
    offset = 64
    for i, member in enumerate((colour, b"", cell_bytes)):
        struct.pack_into("<II", header, 40 + 8 * i, offset if member else 0, len(member))
        offset += len(member)
    return bytes(header) + colour + cell_bytes


KEY = 0xFF00FF  # the bottom-left pixel: the transparent colour


def petal(x, y):
    cx, colour = (4, 0xF4A6C8) if x < 8 else (12, 0xFFFFFF)
    inside = (x - cx + 0.5) ** 2 + (y - 3.5) ** 2 <= 10
    return colour if inside and y < 7 else KEY


def title(x, y):
    return 0x203040


if __name__ == "__main__":
    (HERE / "system.qxg").write_bytes(bmp(4, 4, title))
    cells = [(0, 0, 8, 8, 0, 0, 0, 0), (0,) * 8, (8, 0, 8, 8, 0, 0, 0, 0)]
    (HERE / "petal.qxg").write_bytes(qxg(bmp(16, 8, petal), cells, kind=2))
