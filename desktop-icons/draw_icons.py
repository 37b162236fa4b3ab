#!/usr/bin/env python3
"""Draws the program's icons: a yellow shopping bag with a handle, a cyan band across its lower
part and a dark ring at its lower right, on a transparent ground.

Run by hand after changing the drawing (python3 desktop-icons/draw_icons.py); the files it writes
are committed, and the build only reads them. Standard library only, so it runs anywhere.

The 16 x 16 image is hinted onto the pixel grid instead of being scaled down: a smooth drawing at
that size is a blur, and the window icon and the taskbar use exactly that image.
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

YELLOW = (255, 198, 41)
AMBER = (214, 146, 16)  # handle and the bag's top fold: a shade darker than the bag
CYAN = (24, 196, 230)
DARK = (33, 41, 54)

ICO_SIZES = (16, 24, 32, 48, 64, 128, 256)
# Transparent pixels of the 16 x 16 image; the window icon is checked against this number.
TRANSPARENT_16 = 121


# ---------------------------------------------------------------------------------------------
# Signed distances in unit coordinates (0..1 across the icon, y downwards); negative is inside.


def sd_round_trapezoid(px, py, cx, cy, bottom_hw, top_hw, hh, r):
    """A trapezoid narrower at the top, its corners rounded by r."""
    bottom_hw, top_hw, hh = bottom_hw - r, top_hw - r, hh - r
    x, y = abs(px - cx), cy - py  # y upwards from here on
    k1 = (top_hw, hh)
    k2 = (top_hw - bottom_hw, 2.0 * hh)
    ca = (x - min(x, bottom_hw if y < 0.0 else top_hw), abs(y) - hh)
    t = ((k1[0] - x) * k2[0] + (k1[1] - y) * k2[1]) / (k2[0] ** 2 + k2[1] ** 2)
    t = min(max(t, 0.0), 1.0)
    cb = (x - k1[0] + k2[0] * t, y - k1[1] + k2[1] * t)
    sign = -1.0 if cb[0] < 0.0 and ca[1] < 0.0 else 1.0
    return sign * math.sqrt(min(ca[0] ** 2 + ca[1] ** 2, cb[0] ** 2 + cb[1] ** 2)) - r


def sd_ring(px, py, cx, cy, radius, half_width):
    return abs(math.hypot(px - cx, py - cy) - radius) - half_width


def sd_half_plane_below(py, y0):
    """Inside where y > y0."""
    return y0 - py


def sd_half_plane_above(py, y0):
    """Inside where y < y0."""
    return py - y0


def intersect(a, b):
    return max(a, b)


class Geometry:
    # centre x, centre y, half width at the bottom and at the top, half height, corner radius
    body = (0.5, 0.61, 0.37, 0.31, 0.29, 0.05)
    fold = 0.40  # lower edge of the darker fold along the bag's top
    handle = (0.5, 0.33, 0.14, 0.035)  # centre, radius, half stroke width
    band = (0.64, 0.75)  # top and bottom of the cyan band
    ring = (0.76, 0.79, 0.12, 0.05)


def layers(px, py, g):
    """(distance, colour) of each layer at one point, bottom layer first."""
    cx, cy, bottom_hw, top_hw, hh, r = g.body
    body = sd_round_trapezoid(px, py, cx, cy, bottom_hw, top_hw, hh, r)
    hx, hy, hr, hs = g.handle
    handle = intersect(sd_ring(px, py, hx, hy, hr, hs), sd_half_plane_above(py, cy - hh + 0.02))
    fold = intersect(body, sd_half_plane_above(py, g.fold))
    band = intersect(body, intersect(sd_half_plane_below(py, g.band[0]),
                                     sd_half_plane_above(py, g.band[1])))
    rx, ry, rr, rs = g.ring
    ring = sd_ring(px, py, rx, ry, rr, rs)
    return ((handle, AMBER), (body, YELLOW), (fold, AMBER), (band, CYAN), (ring, DARK))


def render_smooth(size, g=Geometry):
    """RGBA rows, anti-aliased by the distance to each edge in pixels."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            px, py = (x + 0.5) / size, (y + 0.5) / size
            r = gr = b = a = 0.0  # premultiplied
            for dist, colour in layers(px, py, g):
                cover = min(max(0.5 - dist * size, 0.0), 1.0)
                if cover <= 0.0:
                    continue
                r = colour[0] * cover + r * (1 - cover)
                gr = colour[1] * cover + gr * (1 - cover)
                b = colour[2] * cover + b * (1 - cover)
                a = cover + a * (1 - cover)
            row.append(unpremultiply(r, gr, b, a))
        rows.append(row)
    return rows


def unpremultiply(r, g, b, a):
    alpha = round(a * 255)
    if alpha == 0:
        return (0, 0, 0, 0)
    return (round(r / a), round(g / a), round(b / a), alpha)


# Hand-hinted 16 x 16 drawing: '.' transparent, 'y' bag, 'h' handle and fold, 'c' band,
# 'd' ring, 'e' a half-covered edge of the ring (its colour at reduced alpha).
PIXELS_16 = [
    "................",
    "......hhhh......",
    ".....hh..hh.....",
    ".....h....h.....",
    "....hhhhhhhh....",
    "....yyyyyyyy....",
    "...yyyyyyyyyy...",
    "...yyyyyyyyyy...",
    "...yyyyyyyyyy...",
    "...yyyyyyyyyy...",
    "..ccccccccdddde.",
    "..cccccccdddddd.",
    "..yyyyyyyddyydd.",
    "..yyyyyyyddyydd.",
    "..yyyyyyydddddd.",
    "..........dddd..",
]

PALETTE_16 = {
    "y": YELLOW + (255,),
    "h": AMBER + (255,),
    "c": CYAN + (255,),
    "d": DARK + (255,),
    "e": DARK + (150,),
}


def render_16():
    rows = []
    for line in PIXELS_16:
        assert len(line) == 16, line
        rows.append([PALETTE_16.get(ch, (0, 0, 0, 0)) for ch in line])
    assert len(rows) == 16
    return rows


def render(size):
    return render_16() if size == 16 else render_smooth(size)


# ---------------------------------------------------------------------------------------------
# File formats.


def png_bytes(rows):
    height, width = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter: deterministic, and the files are small anyway
        for pixel in row:
            raw.extend(pixel)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def dib_bytes(rows):
    """A 32-bit icon image: header with doubled height, bottom-up BGRA, then the AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            colour.extend((b, g, r, a))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask.extend(line)
    return header + bytes(colour) + bytes(mask)


def ico_bytes(images):
    """images: (size, rows) pairs; the largest is stored as PNG, the others as DIBs."""
    blobs = []
    for size, rows in images:
        blobs.append(png_bytes(rows) if size >= 256 else dib_bytes(rows))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for (size, _), blob in zip(images, blobs):
        dim = 0 if size >= 256 else size
        out.extend(struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset))
        offset += len(blob)
    for blob in blobs:
        out.extend(blob)
    return bytes(out)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    cache = {}

    def image(size):
        if size not in cache:
            cache[size] = render(size)
        return cache[size]

    transparent = sum(1 for row in image(16) for pixel in row if pixel[3] == 0)
    if transparent != TRANSPARENT_16:
        sys.exit(f"16 x 16 image has {transparent} transparent pixels, want {TRANSPARENT_16}")

    write("32x32.png", png_bytes(image(32)))
    write("128x128.png", png_bytes(image(128)))
    write("128x128@2x.png", png_bytes(image(256)))
    write("icon.png", png_bytes(image(512)))
    write("icon.ico", ico_bytes([(size, image(size)) for size in ICO_SIZES]))


if __name__ == "__main__":
    main()
