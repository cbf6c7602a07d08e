#!/usr/bin/env python3
"""Writes ui/assets/grain.png, the film-grain tile laid over the whole window.

A 220x220 tile of fine grey noise: each pixel the mean of a few draws from a fixed-seed
generator, so the tile is the same every time it is made and has no visible pattern when
repeated. The page lays it over everything at a few percent opacity with an overlay blend, so
only its texture matters, not its exact values. Needs only the Python standard library:

    python3 tools/make_grain.py
"""

import os
import random
import struct
import zlib

SIZE = 220
SEED = 0x6B657374  # fixed: the tile never changes unless this does
DRAWS = 3  # a mean of a few draws: grain a little softer than pure white noise

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "ui", "assets", "grain.png")


def chunk(kind: bytes, data: bytes) -> bytes:
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main() -> None:
    rng = random.Random(SEED)
    rows = bytearray()
    for _ in range(SIZE):
        rows.append(0)  # filter: none
        for _ in range(SIZE):
            rows.append(round(sum(rng.random() for _ in range(DRAWS)) / DRAWS * 255))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 0, 0, 0, 0)  # 8-bit greyscale
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(OUT, "wb") as f:
        f.write(png)
    print(f"wrote {os.path.normpath(OUT)} ({len(png)} bytes)")


if __name__ == "__main__":
    main()
