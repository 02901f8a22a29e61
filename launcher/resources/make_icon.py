#!/usr/bin/env python3
"""Writes a Windows icon file (.ico) from a text pixel map.

The map is 32 rows of 32 characters, top row first: a hexadecimal digit picks one of the 16
standard Windows colours, "." leaves the pixel transparent. Lines starting with "#" and blank
lines are passed over. The icon holds one image, 32 by 32 in 16 colours (4 bits a pixel).

usage: make_icon.py MAP.txt OUT.ico
"""
import struct
import sys

SIZE = 32
# The 16 colours of the standard Windows palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
TRANSPARENT = "."


def read_map(path):
    rows = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if len(line) != SIZE:
                sys.exit(f"make_icon: {path}:{number}: a row has {SIZE} pixels, this one {len(line)}")
            for ch in line:
                if ch != TRANSPARENT and ch.upper() not in "0123456789ABCDEF":
                    sys.exit(f"make_icon: {path}:{number}: '{ch}' is not a colour")
            rows.append(line.upper())
    if len(rows) != SIZE:
        sys.exit(f"make_icon: {path}: the map has {SIZE} rows, this one {len(rows)}")
    return rows


def image_bytes(rows):
    """The icon image: BITMAPINFOHEADER, palette, colour (XOR) bits, then the AND mask.

    Both bitmaps are stored bottom row first, each row padded to 4 bytes. The header's height
    counts both bitmaps, so it is twice the icon's height.
    """
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        indices = [0 if ch == TRANSPARENT else int(ch, 16) for ch in row]
        for x in range(0, SIZE, 2):
            colour.append(indices[x] << 4 | indices[x + 1])
        bits = 0
        for ch in row:
            bits = bits << 1 | (1 if ch == TRANSPARENT else 0)
        mask += bits.to_bytes(SIZE // 8, "big")  # 32 pixels: 4 bytes, no padding needed
    return header + palette + bytes(colour) + bytes(mask)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    image = image_bytes(read_map(sys.argv[1]))
    directory = struct.pack("<HHH", 0, 1, 1)  # reserved, type 1 (icon), one image
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    with open(sys.argv[2], "wb") as f:
        f.write(directory + entry + image)


if __name__ == "__main__":
    main()
