#!/usr/bin/env python3
"""Draws the Kestrel Forge brand mark and writes the three PNG files into ui/assets/.

The mark is a kestrel seen head-on in a stoop: two swept outer wings in white over a pair of
shorter crimson under-wings, meeting in a sharp keel. It is drawn from polygons with 4x4
supersampled coverage and written with zlib + struct only, so regenerating it needs nothing
beyond the Python standard library:

    python3 tools/make_marks.py

kf-mark.png     512x277, two colours (white and crimson) on transparency; used by the page
mark-red.png    512x277, the whole silhouette in crimson
mark-white.png  512x277, the whole silhouette in white
"""

import os
import struct
import zlib

W, H = 512, 277
SUB = 4  # samples per pixel along each axis

WHITE = (244, 245, 248)
CRIMSON = (232, 17, 45)


def mirror(points):
    """Right-hand copy of a left-hand polygon (reversed so the winding stays consistent)."""
    return [(W - x, y) for x, y in reversed(points)]


def quad(p0, c, p1, steps):
    """Points of a quadratic curve from p0 to p1 (p0 excluded)."""
    out = []
    for i in range(1, steps + 1):
        t = i / steps
        out.append(((1 - t) ** 2 * p0[0] + 2 * t * (1 - t) * c[0] + t * t * p1[0],
                    (1 - t) ** 2 * p0[1] + 2 * t * (1 - t) * c[1] + t * t * p1[1]))
    return out


def outer_left():
    """Outer wing, left half: a long blade bowed up to a fine tip, thick at the shoulder; its
    trailing edge steps once where the primaries begin."""
    tip, keel_top, keel_bottom = (4, 18), (256, 170), (256, 226)
    lead = quad(tip, (136, 70), keel_top, 20)
    inner = quad(keel_bottom, (176, 170), (112, 118), 12)        # secondaries
    outer = quad((124, 104), (80, 70), (40, 40), 8)               # primaries, stepped back
    return [tip] + lead + [keel_bottom] + inner + outer


OUTER_LEFT = outer_left()

# Under-wing, left half: shorter, lower and steeper, tucked below the outer wing.
UNDER_LEFT = [
    (70, 108),
    (140, 146),
    (200, 184),
    (256, 226),   # keel
    (256, 274),   # tail point
    (212, 240),
    (164, 206),
    (118, 164),
]

# The head: a small raised diamond above the keel, cut from the same white.
HEAD = [(256, 112), (276, 140), (256, 166), (236, 140)]


def coverage(polygons):
    """Fraction of every pixel covered by the union of polygons (even-odd within each one)."""
    cov = [[0.0] * W for _ in range(H)]
    weight = 1.0 / (SUB * SUB)
    for poly in polygons:
        edges = list(zip(poly, poly[1:] + poly[:1]))
        for sy in range(H * SUB):
            y = (sy + 0.5) / SUB
            xs = []
            for (x0, y0), (x1, y1) in edges:
                if (y0 <= y < y1) or (y1 <= y < y0):
                    xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            row = cov[sy // SUB]
            for a, b in zip(xs[0::2], xs[1::2]):
                # Horizontal supersampling: SUB sample columns per pixel.
                s0 = max(0, int(a * SUB + 0.5))
                s1 = min(W * SUB, int(b * SUB + 0.5))
                for s in range(s0, s1):
                    row[s // SUB] += weight
    for row in cov:
        for x in range(W):
            if row[x] > 1.0:
                row[x] = 1.0
    return cov


def compose(layers):
    """layers: list of (coverage, rgb) painted bottom to top. Answers straight-alpha RGBA rows."""
    rows = []
    for y in range(H):
        out = bytearray()
        for x in range(W):
            r = g = b = a = 0.0  # premultiplied
            for cov, (cr, cg, cb) in layers:
                c = cov[y][x]
                if c <= 0.0:
                    continue
                r = cr * c + r * (1 - c)
                g = cg * c + g * (1 - c)
                b = cb * c + b * (1 - c)
                a = c + a * (1 - c)
            if a > 0:
                out += bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                out += b"\0\0\0\0"
        rows.append(bytes(out))
    return rows


def write_png(path, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ui", "assets")
    white = coverage([OUTER_LEFT, mirror(OUTER_LEFT), HEAD])
    red = coverage([UNDER_LEFT, mirror(UNDER_LEFT)])
    silhouette = [[max(a, b) for a, b in zip(ra, rb)] for ra, rb in zip(white, red)]

    write_png(os.path.join(here, "kf-mark.png"), compose([(red, CRIMSON), (white, WHITE)]))
    write_png(os.path.join(here, "mark-red.png"), compose([(silhouette, CRIMSON)]))
    write_png(os.path.join(here, "mark-white.png"), compose([(silhouette, WHITE)]))


if __name__ == "__main__":
    main()
