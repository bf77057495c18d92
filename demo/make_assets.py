#!/usr/bin/env python3
"""Writes the demo's pictures: system.qxg (a plain BMP), petal.qxg (two particle
characters on a colour-key background, with their cell table), bg.png (the background),
chara.png (a character with an alpha channel) and lamp.qxg (four cells of a glowing lamp
on a colour-key background, played in a loop by a script sprite), window.png (the
translucent text window), blank.qxg (a container without a colour image, which loads
as an empty picture), night.mid (the night's music, a Standard MIDI File), history.png
(the history window with its scroll-bar track) and history.qxg (the voice icon, plain
and focused, and the scroll-bar knob)."""
import math
import struct
import zlib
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


def png(width, height, pixel, alpha):
    """An 8-bit RGB or RGBA PNG; pixel(x, y) gives 0xRRGGBB or 0xAARRGGBB (alpha)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            c = pixel(x, y)
            rows += bytes(((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF))
            if alpha:
                rows.append((c >> 24) & 0xFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def mix(a, b, t):
    t = min(1.0, max(0.0, t))
    return sum(int(((a >> s) & 0xFF) * (1 - t) + ((b >> s) & 0xFF) * t) << s for s in (0, 8, 16))


def background(x, y):
    """An evening sky over a hill, with a pale moon."""
    if (x - 470) ** 2 + (y - 90) ** 2 <= 38 ** 2:
        return 0xF4F0D8
    hill = 330 + 40 * math.sin(x / 110.0) + 15 * math.sin(x / 37.0)
    if y >= hill:
        return mix(0x2F4A2C, 0x16241A, (y - hill) / 150.0)
    return mix(0x1C2A5C, 0xE89A78, y / 360.0)


def night(x, y):
    """The same hill at night: a dark sky with stars and the moon higher up."""
    if (x - 180) ** 2 + (y - 60) ** 2 <= 30 ** 2:
        return 0xE8ECF4
    hill = 330 + 40 * math.sin(x / 110.0) + 15 * math.sin(x / 37.0)
    if y >= hill:
        return mix(0x14241C, 0x060C08, (y - hill) / 150.0)
    h = (x * 374761393 + y * 668265263) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    if (h ^ (h >> 16)) % 1200 == 0:  # scattered stars
        return 0xFFFFF0
    return mix(0x050818, 0x1C2A5C, y / 360.0)


def character(x, y):
    """A cloaked figure, 120 x 260, with a soft edge one pixel wide."""
    def coverage(px, py):
        head = (px - 60) ** 2 + (py - 40) ** 2 - 30 ** 2
        if py < 80:
            return head
        half = 22 + (py - 80) * 0.2  # the cloak widens downwards
        return max(abs(px - 60) - half, py - 258)
    d = coverage(x + 0.5, y + 0.5)
    if y < 80:
        d = d / 60.0  # the head's distance is squared
    a = 255 if d <= -1 else 0 if d >= 0 else int(-d * 255)
    colour = 0xF0D0B8 if y < 70 else 0x6A3B7A if (x + y) % 23 else 0x7E4C8E
    return (a << 24) | colour


def lamp(x, y):
    """Four 32 x 32 cells of a lamp glowing brighter and dimmer."""
    cell, cx = divmod(x, 32)
    r = math.hypot(cx - 15.5, y - 15.5)
    glow = (0.55, 0.8, 1.0, 0.8)[cell]
    if r > 14:
        return KEY
    return mix(0x402000, 0xFFE080, glow * (1 - r / 16.0) + 0.25)


def text_window(x, y):
    """The text window, 592 x 86: a translucent night-blue panel with a pale rim."""
    rim = x < 2 or y < 2 or x >= 590 or y >= 84
    return (0xE6C8D0F0 if rim else 0xB4101830)


def history_window(x, y):
    """The history window, 624 x 448: a translucent panel with a pale rim and, at the
    right, the scroll bar's track (x 604 to 615, y 20 to 427)."""
    if x < 2 or y < 2 or x >= 622 or y >= 446:
        return 0xE6C8D0F0
    if 604 <= x < 616 and 20 <= y < 428:
        return 0xD8303C60
    return 0xDC0C1224


def history_parts(x, y):
    """A speaker icon (24 x 24) in pale blue and, focused, in gold; then the knob (12 x 48)."""
    if x >= 48:
        return 0xD8E0F8 if 1 <= x - 48 < 11 else KEY
    if y >= 24:
        return KEY
    cx = x % 24
    colour = 0xC8D0F0 if x < 24 else 0xFFD870
    body = 4 <= cx < 9 and 9 <= y < 15
    cone = 9 <= cx < 15 and abs(y - 11.5) <= (cx - 9) * 0.9 + 2.5
    wave = 16 <= cx < 20 and 5 <= y < 19 and abs(math.hypot(cx - 10, y - 11.5) - 8) < 1.2
    return colour if body or cone or wave else KEY


def title(x, y):
    return 0x203040


def midi_file(events, end_tick, division=480):
    """A format-0 Standard MIDI File; events are (absolute tick, bytes) in tick order."""
    def var_len(v):
        out = [v & 0x7F]
        v >>= 7
        while v:
            out.insert(0, (v & 0x7F) | 0x80)
            v >>= 7
        return bytes(out)

    track = bytearray()
    at = 0
    for tick, data in events:
        track += var_len(tick - at) + data
        at = tick
    track += var_len(end_tick - at) + b"\xff\x2f\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, division)
    return header + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


def night_music():
    """Slow broken chords on a music box over a soft string pad, eight bars that repeat."""
    events = [(0, b"\xff\x51\x03" + (750000).to_bytes(3, "big")),  # 80 bpm
              (0, bytes((0xC0, 10))), (0, bytes((0xC1, 48))), (0, bytes((0xB1, 7, 60)))]
    chords = [(57, 60, 64, 69), (53, 57, 60, 65), (55, 59, 62, 67), (52, 55, 59, 64)] * 2
    notes = []
    for bar, chord in enumerate(chords):
        start = bar * 4 * 480
        notes.append((start, 1, chord[0] - 12, 70, 4 * 480 - 20))  # the pad
        for i, n in enumerate(chord + chord[2:0:-1] + chord[:2]):
            notes.append((start + i * 240, 0, n + 12, 80 - (i % 2) * 15, 220))
    for tick, channel, note, velocity, length in notes:
        events.append((tick, bytes((0x90 | channel, note, velocity))))
        events.append((tick + length, bytes((0x80 | channel, note, 0))))
    events.sort(key=lambda e: e[0])
    return midi_file(events, len(chords) * 4 * 480)


if __name__ == "__main__":
    (HERE / "system.qxg").write_bytes(bmp(4, 4, title))
    cells = [(0, 0, 8, 8, 0, 0, 0, 0), (0,) * 8, (8, 0, 8, 8, 0, 0, 0, 0)]
    (HERE / "petal.qxg").write_bytes(qxg(bmp(16, 8, petal), cells, kind=2))
    (HERE / "bg.png").write_bytes(png(640, 480, background, alpha=False))
    (HERE / "bg2.png").write_bytes(png(640, 480, night, alpha=False))
    (HERE / "chara.png").write_bytes(png(120, 260, character, alpha=True))
    lamp_cells = [(32 * i, 0, 32, 32, 150, 0, 0, 0) for i in range(4)]
    (HERE / "lamp.qxg").write_bytes(qxg(bmp(128, 32, lamp), lamp_cells, kind=2))
    (HERE / "window.png").write_bytes(png(592, 86, text_window, alpha=True))
    (HERE / "blank.qxg").write_bytes(qxg(b"", [], kind=0))
    (HERE / "night.mid").write_bytes(night_music())
    (HERE / "history.png").write_bytes(png(624, 448, history_window, alpha=True))
    parts = [(0, 0, 24, 24, 0, 0, 0, 0), (0,) * 8, (24, 0, 24, 24, 0, 0, 0, 0), (0,) * 8,
             (48, 0, 12, 48, 0, 0, 0, 0)]
    (HERE / "history.qxg").write_bytes(qxg(bmp(64, 48, history_parts), parts, kind=2))
