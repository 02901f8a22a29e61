#!/usr/bin/env python3
"""Compares a region of a screenshot with a bitmap, or with one colour.

usage: compare_screen.py SCREEN.ppm X Y BITMAP.bmp
       compare_screen.py SCREEN.ppm X Y --plain WIDTH HEIGHT R,G,B

SCREEN is a binary PPM (P6, 8 bits) of the whole display; the region's top-left corner is at
X, Y. BITMAP is an uncompressed 24-bit bitmap. Prints how many pixels match and exits 1 unless
all of them do.
"""
import struct
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        sys.exit(f"compare_screen: {path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos:pos + width * height * 3]


def read_bmp(path):
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    if bits != 24:
        sys.exit(f"compare_screen: {path}: only 24-bit bitmaps are compared")
    row = (width * 3 + 3) // 4 * 4
    pixels = {}
    for y in range(abs(height)):
        stored = abs(height) - 1 - y if height > 0 else y
        base = offset + stored * row
        for x in range(width):
            b, g, r = data[base + 3 * x:base + 3 * x + 3]
            pixels[x, y] = (r, g, b)
    return width, abs(height), pixels


def main():
    args = sys.argv[1:]
    if len(args) not in (4, 7):
        sys.exit(__doc__.strip().splitlines()[2])
    screen_w, screen_h, screen = read_ppm(args[0])
    left, top = int(args[1]), int(args[2])
    if args[3] == "--plain":
        width, height = int(args[4]), int(args[5])
        colour = tuple(int(c) for c in args[6].split(","))
        expected = None
    else:
        width, height, expected = read_bmp(args[3])
    matched = total = 0
    for y in range(height):
        for x in range(width):
            sx, sy = left + x, top + y
            if not (0 <= sx < screen_w and 0 <= sy < screen_h):
                continue
            i = 3 * (sy * screen_w + sx)
            seen = tuple(screen[i:i + 3])
            if expected is None:
                want = colour
            else:
                want = expected[x, y]
            total += 1
            matched += seen == want
    print(f"compare_screen: {matched} of {total} pixels match")
    sys.exit(0 if total > 0 and matched == total else 1)


if __name__ == "__main__":
    main()
