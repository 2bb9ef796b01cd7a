#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the program's icon, a stack of packed blocks over an index line, as SVG and as PNGs.

The shapes are defined once here; the SVG and every PNG size come from them. Run it again after a
change and commit the files it writes into icons/.
"""
import os
import struct
import zlib

NAME = "themecompiler"
VIEW = 48
# (x, y, width, height, corner radius, colour)
SHAPES = [
    (2, 2, 44, 44, 8, (0x20, 0x24, 0x2C)),
    (10, 9, 28, 7, 1.5, (0xE8, 0xB3, 0x3A)),
    (10, 18, 28, 7, 1.5, (0x4F, 0xA3, 0xE0)),
    (10, 27, 28, 7, 1.5, (0x6C, 0xC0, 0x70)),
    (10, 9, 5, 7, 1.5, (0x9A, 0x70, 0x18)),
    (10, 18, 5, 7, 1.5, (0x2A, 0x64, 0x98)),
    (10, 27, 5, 7, 1.5, (0x3C, 0x80, 0x40)),
    (10, 37, 28, 3, 1.5, (0xF0, 0xF0, 0xF0)),
]
SIZES = [16, 24, 32, 48, 64, 128, 256]


def inside(shape, px, py):
    x, y, w, h, r, _ = shape
    if px < x or py < y or px > x + w or py > y + h:
        return False
    cx = min(max(px, x + r), x + w - r)
    cy = min(max(py, y + r), y + h - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def render(size):
    samples = 4
    rows = []
    for j in range(size):
        row = bytearray([0])  # PNG filter: none
        for i in range(size):
            rgb = [0, 0, 0]
            covered = 0
            for sj in range(samples):
                for si in range(samples):
                    px = (i + (si + 0.5) / samples) * VIEW / size
                    py = (j + (sj + 0.5) / samples) * VIEW / size
                    for shape in reversed(SHAPES):
                        if inside(shape, px, py):
                            covered += 1
                            for k in range(3):
                                rgb[k] += shape[5][k]
                            break
            if covered:
                row += bytes(round(c / covered) for c in rgb)
            else:
                row += bytes(3)
            row.append(round(255 * covered / samples**2))
        rows.append(bytes(row))
    return b"".join(rows)


def png(size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(render(size), 9)) + chunk(b"IEND", b""))


def svg():
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{VIEW}" height="{VIEW}" '
             f'viewBox="0 0 {VIEW} {VIEW}">']
    for x, y, w, h, r, (cr, cg, cb) in SHAPES:
        parts.append(f'  <rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" '
                     f'fill="#{cr:02x}{cg:02x}{cb:02x}"/>')
    parts.append("</svg>\n")
    return "\n".join(parts)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, NAME + ".svg"), "w") as f:
        f.write(svg())
    for size in SIZES:
        with open(os.path.join(out, f"{NAME}-{size}.png"), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
