#!/usr/bin/env python3
"""Writes the demo's sounds, encoded by oggenc (vorbis-tools): music.ogg (the evening's
music, eight seconds that loop, streamed), voice.ogg (a spoken-sounding line before the
first page) and click.ogg (the effect after a click). Run once; the files are committed."""
import math
import struct
import subprocess
import tempfile
import wave
from pathlib import Path

HERE = Path(__file__).resolve().parent
RATE = 44100


def write_wav(path, frames):
    """frames: a list of (left, right) floats in -1..1."""
    with wave.open(str(path), "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<hh", int(l * 32767), int(r * 32767))
                               for l, r in frames))


def music():
    """Eight seconds of soft arpeggios (A minor, F, C, G), a bar each, that loop cleanly."""
    chords = [(220.0, 261.63, 329.63), (174.61, 220.0, 261.63),
              (261.63, 329.63, 392.0), (196.0, 246.94, 293.66)]
    out = [[0.0, 0.0] for _ in range(8 * RATE)]
    for bar in range(8):
        chord = chords[bar % 4]
        for step in range(8):
            f = chord[step % 3] * (2 if step >= 4 else 1)
            start = int((bar + step / 8) * RATE)
            pan = 0.3 + 0.4 * (step % 2)
            for i in range(int(0.9 * RATE)):
                t = i / RATE
                v = 0.16 * math.exp(-4 * t) * math.sin(2 * math.pi * f * t)
                j = (start + i) % len(out)
                out[j][0] += v * (1 - pan)
                out[j][1] += v * pan
    return out


def voice():
    """About 1.6 s of vowel-like sounds: a gliding pitch through three formant shapes."""
    out = []
    syllables = [(0.45, (800, 1200)), (0.35, (300, 2300)), (0.5, (350, 800))]
    for length, (f1, f2) in syllables:
        n = int(length * RATE)
        for i in range(n):
            t = i / RATE
            pitch = 210 + 40 * math.sin(math.pi * i / n)
            env = math.sin(math.pi * i / n) ** 0.5
            v = 0.0
            for h in range(1, 16):
                f = pitch * h
                gain = 1 / (1 + ((f - f1) / 120) ** 2) + 0.6 / (1 + ((f - f2) / 180) ** 2)
                v += gain * math.sin(2 * math.pi * f * t) / h
            out.append((0.25 * env * v, 0.25 * env * v))
        out += [(0.0, 0.0)] * int(0.08 * RATE)
    return out


def click():
    """A short bright blip."""
    n = int(0.08 * RATE)
    return [(v, v) for v in (0.4 * math.exp(-60 * i / RATE) * math.sin(2 * math.pi * 1760 * i / RATE)
                             for i in range(n))]


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as tmp:
        for name, make in (("music", music), ("voice", voice), ("click", click)):
            wav = Path(tmp) / f"{name}.wav"
            write_wav(wav, make())
            subprocess.run(["oggenc", "-Q", "-q", "3", "-o", str(HERE / f"{name}.ogg"), str(wav)],
                           check=True)
