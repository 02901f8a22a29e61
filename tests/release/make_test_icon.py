#!/usr/bin/env python3
"""Writes an icon file of two images, as a publisher's own icon might be: 16 by 16 and 48 by 48,
32 bits a pixel (colour and alpha) with their masks, each in a gradient of its own.

usage: make_test_icon.py OUT.ico
"""
import struct
import sys


def image(size, tint):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            pixels += bytes(((x * 255) // size, (y * 255) // size, tint, 255))
    mask = bytes(((size + 31) // 32) * 4 * size)  # every pixel opaque
    return header + bytes(pixels) + mask


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    images = [(16, image(16, 0x40)), (48, image(48, 0xC0))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
