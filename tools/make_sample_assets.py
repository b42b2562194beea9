#!/usr/bin/env python3
"""Writes the bundled sample's assets from code, so that nobody has to trust a
binary of unknown origin:

  make_sample_assets.py [OUT_DIR]    (default: samples/hello/assets)

  sprites.png  a 128 x 32 sheet of four 32 x 32 cells: ship, star, rock, heart.
               Every texel is either fully transparent or fully opaque in one of
               the flat colours of PALETTE, so that a screenshot of the game can
               be searched for them exactly. Written by this script's own PNG
               writer (zlib + struct).
  pickup.ogg   a short rising blip, played when the ship catches a star.
  crash.ogg    a short falling noise burst, played when a rock hits the ship.
  music.ogg    a loop of 16 beats at 120 beats a minute (8 s), played looping.

The sounds are synthesised as 16-bit mono WAV with Python's wave module and
then encoded by oggenc (vorbis-tools) with a fixed stream serial number.
Running it twice gives the same PNG bytes; the Ogg files are the same as long
as the installed encoder is.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

CELL = 32
# Flat colours of the sheet (RGB), one name each; the game check looks for them.
PALETTE = {
    "ship": (64, 200, 255),
    "ship_dark": (20, 90, 160),
    "flame": (255, 140, 30),
    "star": (255, 220, 40),
    "star_dark": (200, 140, 0),
    "rock": (150, 110, 90),
    "rock_dark": (90, 62, 50),
    "heart": (230, 40, 80),
}
CELLS = ("ship", "star", "rock", "heart")  # left to right
RATE = 22050


def png_bytes(width, height, rgba_rows):
    """A PNG (colour type 6, 8 bits) of rows of RGBA bytes."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ship(x, y):
    # A pointed hull with a darker rim and a flame under it; (x, y) is the
    # texel centre relative to the cell's centre, y growing downwards.
    half = (y + 13) * 0.5  # half width grows from the nose (y = -13) down
    if -13 <= y <= 9 and abs(x) <= half:
        return "ship_dark" if abs(x) > half - 2.5 or y > 7 else "ship"
    if 9 < y <= 14 and abs(x) <= 4 - (y - 9) * 0.6:
        return "flame"
    return None


def star(x, y):
    angle = math.atan2(y, x)
    radius = math.hypot(x, y)
    # Five points: the outline's radius swings between 6 and 14 around the centre.
    edge = 10 + 4 * math.cos(5 * (angle + math.pi / 2))
    if radius <= edge:
        return "star_dark" if radius > edge - 2 else "star"
    return None


def rock(x, y):
    radius = math.hypot(x, y)
    edge = 12 + 1.5 * math.sin(3 * math.atan2(y, x))
    if radius > edge:
        return None
    for cx, cy, r in ((-4, -3, 3), (5, 4, 2.5), (2, -7, 2)):
        if math.hypot(x - cx, y - cy) <= r:
            return "rock_dark"
    return "rock_dark" if radius > edge - 2 else "rock"


def heart(x, y):
    # The classic implicit heart curve, scaled to the cell.
    u, v = x / 11.0, -(y + 1) / 11.0
    return "heart" if (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0 else None


SHAPES = {"ship": ship, "star": star, "rock": rock, "heart": heart}


def sprite_sheet():
    width, height = CELL * len(CELLS), CELL
    rows = []
    for py in range(height):
        row = bytearray()
        for px in range(width):
            name = SHAPES[CELLS[px // CELL]]((px % CELL) - CELL / 2 + 0.5, py - CELL / 2 + 0.5)
            row += bytes(PALETTE[name] + (255,)) if name else b"\x00\x00\x00\x00"
        rows.append(row)
    return png_bytes(width, height, rows)


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def envelope(i, count, attack=0.01):
    t = i / RATE
    fade = min(1.0, t / attack) if attack > 0 else 1.0
    return fade * (1.0 - i / count)


def pickup():
    count = int(RATE * 0.18)
    out, phase = [], 0.0
    for i in range(count):
        phase += 2 * math.pi * (660 + 1400 * i / count) / RATE
        out.append(0.5 * math.copysign(1.0, math.sin(phase)) * envelope(i, count, 0.003))
    return out


def crash():
    count = int(RATE * 0.4)
    out, seed, low = [], 12345, 0.0
    for i in range(count):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF  # a fixed noise source
        low += (seed / 0x3FFFFFFF - 1.0 - low) * (0.35 - 0.3 * i / count)
        out.append(0.8 * low * envelope(i, count, 0.002))
    return out


def music():
    # Bass and lead on a I-vi-IV-V progression in A minor's relative C, one
    # chord every 4 beats; each note falls to silence before the next so that
    # the loop joins without a click.
    beat = RATE // 2  # 120 beats a minute
    bass = [130.81, 110.00, 87.31, 98.00]  # C3 A2 F2 G2
    lead = [[523.25, 659.25, 783.99, 659.25], [440.00, 523.25, 659.25, 523.25],
            [349.23, 440.00, 523.25, 698.46], [392.00, 493.88, 587.33, 493.88]]
    out = []
    for bar in range(4):
        for step in range(4):
            for i in range(beat):
                t = i / RATE
                decay = math.exp(-6 * t) * (1 - i / beat)
                tri = 2 / math.pi * math.asin(math.sin(2 * math.pi * bass[bar] * t))
                square = math.copysign(1.0, math.sin(2 * math.pi * lead[bar][step] * t))
                out.append(0.35 * tri * (1 - i / beat) + 0.12 * square * decay)
    return out


def encode(samples, out, work):
    source = os.path.join(work, os.path.basename(out) + ".wav")
    write_wav(source, samples)
    subprocess.run(["oggenc", "-Q", "-q", "2", "--serial", "1", "-o", out, source], check=True)


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "samples", "hello", "assets")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "sprites.png"), "wb") as f:
        f.write(sprite_sheet())
    with tempfile.TemporaryDirectory(prefix="korrin-sample-assets-") as work:
        for name, samples in (("pickup.ogg", pickup()), ("crash.ogg", crash()), ("music.ogg", music())):
            encode(samples, os.path.join(folder, name), work)


if __name__ == "__main__":
    main()
