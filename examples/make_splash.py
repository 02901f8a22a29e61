#!/usr/bin/env python3
"""Writes the example's splash bitmap: an uncompressed 24-bit Windows bitmap (BMP).

A colour ramp from left to right and top to bottom, a frame, and a block letter Z in the
middle. Every pixel depends on its position, so a picture of the screen shows at once whether
the splash is drawn whole, unscaled and in the right place.

usage: make_splash.py OUT.bmp [WIDTH HEIGHT]      (default 400 by 300)
"""
import struct
import sys

# The letter Z on a 5 by 7 grid, top row first.
LETTER = ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"]


def pixel(x, y, width, height):
    """The colour at (x, y), top-left origin, as (red, green, blue)."""
    frame = 6
    if x < frame or y < frame or x >= width - frame or y >= height - frame:
        return (0x20, 0x30, 0x60)
    cell = max(1, min(width // 12, height // 10))
    left = (width - 5 * cell) // 2
    top = (height - 7 * cell) // 2
    col, row = (x - left) // cell, (y - top) // cell
    if 0 <= col < 5 and 0 <= row < 7 and x >= left and y >= top and LETTER[row][col] == "#":
        return (0xFF, 0xFF, 0xFF)
    return (40 + 200 * x // width, 60 + 150 * y // height, 0xC0 - 100 * x // width)


def bitmap(width, height):
    row_bytes = (width * 3 + 3) // 4 * 4
    rows = []
    for y in reversed(range(height)):  # bottom row first
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y, width, height)
            row += bytes((b, g, r))
        row += bytes(row_bytes - len(row))
        rows.append(bytes(row))
    pixels = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    offset = 14 + len(info)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + pixels


def main():
    if len(sys.argv) not in (2, 4):
        sys.exit(__doc__.strip().splitlines()[-1])
    width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) == 4 else (400, 300)
    with open(sys.argv[1], "wb") as f:
        f.write(bitmap(width, height))


if __name__ == "__main__":
    main()
