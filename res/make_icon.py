#!/usr/bin/env python3
"""Draws ostrevane.ico: a printer with a sheet of paper, as 32x32 and 16x16
images of 16 colours each. Run it again after changing the picture."""
import struct
import sys

# The 16 standard colours, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_GREY, LIGHT_GREY, WHITE, GREEN, BLUE = 0, 8, 7, 15, 10, 4
CLEAR = None

# Shapes on a 32x32 grid: (left, top, right, bottom) inclusive, colour.
SHAPES = [
    ((8, 2, 23, 13), BLACK),        # sheet outline, feeding in at the top
    ((9, 3, 22, 13), WHITE),        # the sheet
    ((11, 5, 20, 5), BLUE),         # lines of print
    ((11, 8, 18, 8), BLUE),
    ((2, 12, 29, 25), BLACK),       # body outline
    ((3, 13, 28, 24), LIGHT_GREY),  # body
    ((3, 21, 28, 24), DARK_GREY),   # base
    ((24, 15, 26, 16), GREEN),      # power light
    ((7, 24, 24, 29), BLACK),       # output tray outline
    ((8, 25, 23, 28), WHITE),       # printed sheet in the tray
]


def draw(size):
    full = [[CLEAR] * 32 for _ in range(32)]
    for (left, top, right, bottom), colour in SHAPES:
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                full[y][x] = colour
    # Smaller images sample the middle of each cell of the full-size picture.
    scale = 32 // size
    return [[full[y * scale + scale // 2][x * scale + scale // 2] for x in range(size)] for y in range(size)]


def image(size):
    pixels = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colour_rows, mask_rows = b"", b""
    for row in reversed(pixels):  # bitmaps run bottom-up
        nibbles = [0 if p is CLEAR else p for p in row]
        line = bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        colour_rows += line + b"\0" * (-len(line) % 4)
        bits = 0
        for p in row:
            bits = (bits << 1) | (1 if p is CLEAR else 0)
        mask = bits.to_bytes(size // 8, "big")
        mask_rows += mask + b"\0" * (-len(mask) % 4)
    return header + palette + colour_rows + mask_rows


def icon(sizes):
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else "ostrevane.ico"
    with open(path, "wb") as f:
        f.write(icon([32, 16]))
