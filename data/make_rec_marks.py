#!/usr/bin/env python3
"""Writes Rec.bmp (40 x 16) and RecR.bmp (16 x 40, the same mark turned a quarter
turn for rotated pictures): a red "REC" on black, uncompressed 24-bit bitmaps."""
import struct

GLYPHS = {  # 5 x 7, top row first
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
}
RED = (0, 0, 255)  # blue, green, red
BLACK = (0, 0, 0)


def mark():
    w, h = 40, 16
    px = [[BLACK] * w for _ in range(h)]
    x0, y0 = 2, 1
    for n, ch in enumerate("REC"):
        for gy, row in enumerate(GLYPHS[ch]):
            for gx, bit in enumerate(row):
                if bit == "1":
                    for dy in range(2):
                        for dx in range(2):
                            px[y0 + 2 * gy + dy][x0 + n * 13 + 2 * gx + dx] = RED
    return px


def write_bmp(path, px):
    h, w = len(px), len(px[0])
    row = w * 3
    assert row % 4 == 0
    data = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up
        for b, g, r in px[y]:
            data += bytes((b, g, r))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def rotate(px):
    h, w = len(px), len(px[0])
    return [[px[h - 1 - x][y] for x in range(h)] for y in range(w)]


if __name__ == "__main__":
    m = mark()
    write_bmp("Rec.bmp", m)
    write_bmp("RecR.bmp", rotate(m))
