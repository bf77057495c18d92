#!/usr/bin/env python3
"""Writes the minigame demo's files: the pictures under system/ and system/game/ by the
names the minigame loads (six backgrounds with the five tracks and their judge marks, the
wait picture, the two endings, the note buttons, the five characters with their six poses
and the hit effect), a short tune (music.wav) and its chart (chart.txt)."""
import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
W, H = 1280, 720
KEY = 0xFF00FF  # the bottom-left pixel of a container picture: the transparent colour

# ---- file writers ----


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png_rgb(width, height, pixel):
    """An 8-bit RGB PNG, each row stored with the "up" filter (gradients compress well)."""
    raw = bytearray()
    previous = bytes(width * 3)
    for y in range(height):
        row = bytearray()
        for x in range(width):
            c = pixel(x, y)
            row += bytes(((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF))
        raw.append(2)
        raw += bytes((a - b) & 0xFF for a, b in zip(row, previous))
        previous = row
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header)
            + _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _chunk(b"IEND", b""))


def png_clear():
    """A 1 x 1 picture, fully transparent."""
    header = struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header)
            + _chunk(b"IDAT", zlib.compress(b"\x00\x00\x00\x00\x00", 9)) + _chunk(b"IEND", b""))


def bmp(width, height, pixel):
    """A 24-bit BMP; pixel(x, y) gives 0xRRGGBB with y counted from the top."""
    row_bytes = (width * 3 + 3) & ~3
    data = bytearray()
    for y in reversed(range(height)):
        row = bytearray()
        for x in range(width):
            c = pixel(x, y)
            row += bytes((c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF))
        data += row + bytes(row_bytes - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def qxg(colour, cells):
    """A colour-keyed container; a cell of eight zeros ends a character."""
    cell_bytes = b"".join(struct.pack("<8i", *c) for c in cells)
    header = bytearray(64)
    header[0:3] = b"QXG"
    struct.pack_into("<HI", header, 6, 2, 64)
    offset = 64
    for i, member in enumerate((colour, b"", cell_bytes)):
        struct.pack_into("<II", header, 40 + 8 * i, offset if member else 0, len(member))
        offset += len(member)
    return bytes(header) + colour + cell_bytes


def characters(cells):
    """Cell records, one list per character, joined by the zero record."""
    out = []
    for i, char in enumerate(cells):
        if i:
            out.append((0,) * 8)
        out.extend(char)
    return out


# ---- drawing ----


def mix(a, b, t):
    t = min(1.0, max(0.0, t))
    return sum(int(((a >> s) & 0xFF) * (1 - t) + ((b >> s) & 0xFF) * t) << s for s in (0, 8, 16))


FONT = {  # 5 x 7, one string per row
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "!": ["00100", "00100", "00100", "00100", "00100", "00000", "00100"],
    ".": ["00000", "00000", "00000", "00000", "00000", "00000", "00100"],
    " ": ["00000"] * 7,
}


def text_mask(text, scale, cx, cy):
    """A test (x, y) -> bool for the text centred on (cx, cy)."""
    width = (len(text) * 6 - 1) * scale
    left, top = cx - width // 2, cy - 7 * scale // 2

    def inside(x, y):
        gx, gy = (x - left) // scale, (y - top) // scale
        if gy < 0 or gy >= 7 or gx < 0 or gx >= len(text) * 6:
            return False
        i, col = divmod(gx, 6)
        return col < 5 and FONT[text[i]][gy][col] == "1"
    return inside


# The note's left edge at screen height y, as the game places it; notes are 40 x 24.
def note_x(track, y):
    return [367 + y * 152 // 676, 487 + y * 81 // 650, 607, 731 - y * 81 // 650,
            848 - y * 152 // 676][track]


NOTE_W, NOTE_H = 40, 24
JUDGE_Y = 536
COLOURS = [0xE84848, 0xF0D040, 0xF4F4F4, 0x50C060, 0x4878E8]
KEYS = "ZSXDC"


def background(variant):
    skies = [(0x10183A, 0x3A2A5A), (0x0A2A30, 0x2A5A50), (0x2A1020, 0x5A3050),
             (0x202020, 0x484848), (0x301A08, 0x603818), (0x081830, 0x184870)]
    top, bottom = skies[variant]
    centres = [[note_x(t, y) + NOTE_W // 2 for y in range(H)] for t in range(5)]
    labels = [text_mask(KEYS[t], 4, note_x(t, JUDGE_Y) + NOTE_W // 2, JUDGE_Y + 60)
              for t in range(5)]

    def pixel(x, y):
        c = mix(top, bottom, y / H)
        for t in range(5):
            dx = x - centres[t][y]
            if abs(dx) <= NOTE_W // 2 + 2:
                c = mix(c, COLOURS[t], 0.12)
            ex = dx / (NOTE_W / 2 + 4)
            ey = (y - JUDGE_Y - NOTE_H / 2) / (NOTE_H / 2 + 4)
            if 0.8 <= ex * ex + ey * ey <= 1.15:
                c = COLOURS[t]
            if labels[t](x, y):
                c = COLOURS[t]
        return c
    return pixel


def button(colour):
    def pixel(x, y):
        ex = (x - NOTE_W / 2 + 0.5) / (NOTE_W / 2 - 1)
        ey = (y - NOTE_H / 2 + 0.5) / (NOTE_H / 2 - 1)
        d = ex * ex + ey * ey
        if d > 1:
            return KEY
        return mix(0xFFFFFF, colour, 0.35 + 0.65 * d)
    return pixel


FACE_W, FACE_H = 120, 130


def faces(colour):
    """Six poses side by side: normal, hit, miss; then the same wearing a ribbon."""
    def pixel(x, y):
        pose, fx = divmod(x, FACE_W)
        cx, cy, r = 60, 70, 50
        dx, dy = fx - cx, y - cy
        if pose >= 3 and (abs(dx + 30) + abs(dy + 48)) < 18:
            return 0xFF6090  # the ribbon of the second set
        if dx * dx + dy * dy > r * r:
            return KEY
        if dx * dx + dy * dy > (r - 4) ** 2:
            return mix(colour, 0, 0.4)
        for ex in (-18, 18):
            if (fx - cx - ex) ** 2 + (y - cy + 12) ** 2 <= 25:
                return 0x202020
        kind = pose % 3
        mouth = {0: 0, 1: -0.012, 2: 0.012}[kind]
        my = cy + 22 + mouth * dx * dx * (-1 if kind == 1 else 1) * 40
        if abs(dx) <= 18 and abs(y - my) <= 2:
            return 0x802020
        return mix(0xFFE8D0, colour, 0.25)
    return pixel


EFFECT_W, EFFECT_H, EFFECT_CELLS = 128, 112, 6


def effect(x, y):
    """A blank cell, then rings that grow and fade; the last cell is empty."""
    cell, fx = divmod(x, EFFECT_W)
    if cell == 0 or cell == EFFECT_CELLS:
        return KEY
    r = 14 + cell * 9
    d = math.hypot(fx - EFFECT_W / 2, y - EFFECT_H / 2)
    return mix(0xFFFFFF, 0xFFD040, cell / EFFECT_CELLS) if abs(d - r) < 4 else KEY


def banner(text, colour, ground):
    mask = text_mask(text, 20, W // 2, H // 2)
    return lambda x, y: colour if mask(x, y) else mix(ground, 0, y / (2 * H))


# ---- the tune and its chart ----

RATE = 22050
BEAT = 0.4
START = 3.0  # the first notes fall from the top of the screen
# Pentatonic C D E G A, one per track.
PITCHES = [261.63, 293.66, 329.63, 392.00, 440.00]
MELODY = [0, 2, 3, 4, 3, 2, 1, 0, 2, 3, 4, 3, 2, 1, 2, 0, 4, 3, 2, 3, 1, 2, 1, 0]


def tune():
    length = START + BEAT * len(MELODY) + 1.0
    samples = [0.0] * int(RATE * length)
    for i, p in enumerate(MELODY):
        begin = int(RATE * (START + i * BEAT))
        for n in range(int(RATE * BEAT * 1.5)):
            if begin + n >= len(samples):
                break
            t = n / RATE
            env = math.exp(-5 * t)
            samples[begin + n] += 0.45 * env * (math.sin(2 * math.pi * p * t)
                                               + 0.3 * math.sin(4 * math.pi * p * t))
        if i % 2 == 0:  # a soft bass every other beat
            for n in range(int(RATE * BEAT * 2)):
                if begin + n >= len(samples):
                    break
                t = n / RATE
                samples[begin + n] += 0.25 * math.exp(-3 * t) * math.sin(2 * math.pi * 65.41 * t)
    data = bytes(max(0, min(255, int(128 + 110 * s))) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def chart():
    lines = ["BackGraphicType,1", "SoundFile,music.wav", "SuccessBorder,16"]
    lines += ["%d,%d" % (p + 1, int((START + i * BEAT) * 1000)) for i, p in enumerate(MELODY)]
    lines.append("MusicTotalTime,%d" % int((START + BEAT * len(MELODY) + 1.0) * 1000))
    return ("\r\n".join(lines) + "\r\n").encode()


if __name__ == "__main__":
    game = HERE / "system" / "game"
    game.mkdir(parents=True, exist_ok=True)
    (HERE / "system.qxg").write_bytes(bmp(4, 4, lambda x, y: 0x203040))
    (HERE / "system" / "black.png").write_bytes(png_rgb(W, H, lambda x, y: 0))
    (HERE / "system" / "null.png").write_bytes(png_clear())
    for v in range(6):
        (game / ("minigame_bg%02d.png" % (v + 1))).write_bytes(png_rgb(W, H, background(v)))
    click = text_mask("CLICK TO START", 10, W // 2, H // 2)
    (game / "minigame_wait.png").write_bytes(
        png_rgb(W, H, lambda x, y: 0xFFFFFF if click(x, y) else 0x101830))
    (game / "minigame_finish_good.png").write_bytes(png_rgb(W, H, banner("GOOD!", 0xFFD040, 0x603010)))
    (game / "minigame_finish_bad.png").write_bytes(png_rgb(W, H, banner("BAD...", 0x80A0FF, 0x182040)))
    names = ["red", "yellow", "white", "green", "blue"]
    for t in range(5):
        (game / ("minigame_button_%s.qxg" % names[t])).write_bytes(
            qxg(png_rgb(NOTE_W, NOTE_H, button(COLOURS[t])), [(0, 0, NOTE_W, NOTE_H, 0, 0, 0, 0)]))
    for t, who in enumerate(["ulena", "pirane", "hosavi", "kalemi", "rusa"]):
        poses = [[(FACE_W * p, 0, FACE_W, FACE_H, 0, 0, 0, 0)] for p in range(6)]
        (game / ("minigame_%s.qxg" % who)).write_bytes(
            qxg(png_rgb(FACE_W * 6, FACE_H, faces(COLOURS[t])), characters(poses)))
    rings = [(EFFECT_W * c, 0, EFFECT_W, EFFECT_H, 40, 4 if c == 1 else 0, 0, 0)
             for c in range(1, EFFECT_CELLS + 1)]
    (game / "minigame_effect.qxg").write_bytes(
        qxg(png_rgb(EFFECT_W * (EFFECT_CELLS + 1), EFFECT_H, effect),
            characters([[(0, 0, EFFECT_W, EFFECT_H, 0, 0, 0, 0)], rings])))
    (HERE / "music.wav").write_bytes(tune())
    (HERE / "chart.txt").write_bytes(chart())
