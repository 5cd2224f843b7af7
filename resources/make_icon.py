#!/usr/bin/env python3
"""Draws the installer's icon (a parcel with a blue arrow going into it) and
writes it as a Windows .ico with a 32x32 and a 16x16 image, 16 colours each.

Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, DARK_YELLOW, DARK_BLUE, GRAY, YELLOW, BLUE, WHITE = 0, 3, 4, 8, 11, 12, 15
CLEAR = None  # transparent


def parcel_32(x, y):
    """The 32x32 drawing: colour index or CLEAR at pixel (x, y), y down."""
    # The arrow: shaft over the parcel, head pointing into its open top.
    if 13 <= x <= 18 and 0 <= y <= 9:
        return BLACK if x in (13, 18) or y == 0 else BLUE
    if 10 <= y <= 18:
        half = 18 - y  # the head narrows towards its tip
        if abs(x * 2 - 31) <= half * 2 + 1:
            edge = abs(x * 2 - 31) >= half * 2 - 1 or y == 10
            return BLACK if edge else BLUE
    # The open flaps.
    if 11 <= y <= 14 and (3 <= x <= 10 or 21 <= x <= 28):
        return BLACK if y == 11 or x in (3, 28) else YELLOW
    # The parcel's front and its outline.
    if 15 <= y <= 29 and 3 <= x <= 28:
        if y in (15, 29) or x in (3, 28):
            return BLACK
        if y in (21, 22):
            return DARK_BLUE  # a strap around it
        return DARK_YELLOW if x > 22 else YELLOW
    # A shadow under the parcel.
    if y == 30 and 5 <= x <= 29:
        return GRAY
    return CLEAR


def parcel_16(x, y):
    """The 16x16 drawing: the large one sampled every other pixel."""
    return parcel_32(2 * x + 1, 2 * y + 1) if not (y == 15) else (GRAY if 3 <= x <= 14 else CLEAR)


def image(size, draw):
    """BITMAPINFOHEADER, palette, 4-bit colour rows and 1-bit mask rows."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('BBBB', b, g, r, 0) for r, g, b in PALETTE)
    colour_row = ((size * 4 + 31) // 32) * 4
    mask_row = ((size + 31) // 32) * 4
    colours = bytearray()
    mask = bytearray()
    for y in reversed(range(size)):  # rows are stored bottom-up
        row = bytearray(colour_row)
        bits = bytearray(mask_row)
        for x in range(size):
            c = draw(x, y)
            if c is CLEAR:
                bits[x // 8] |= 0x80 >> (x % 8)
                c = 0
            row[x // 2] |= c << (4 if x % 2 == 0 else 0)
        colours += row
        mask += bits
    return header + palette + bytes(colours) + bytes(mask)


def main():
    images = [(32, image(32, parcel_32)), (16, image(16, parcel_16))]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b''.join(data for _, data in images)
    with open(sys.argv[1], 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
