#!/usr/bin/env python3
"""Writes DorvaneJoystick.ico and DorvaneJoystick.png from the pixel art below,
and the desktop icons in icons/ at the sizes of the hicolor theme.

32 x 32 pixels in the 16 colours of the classic Windows palette, so the .ico
is a 4-bit icon as old shells expect. The other sizes are scaled by nearest
neighbour, so every pixel keeps one of the picture's colours and no edge blurs.
Run it after changing the picture.
"""
import struct
import zlib
from pathlib import Path

# The standard 16-colour palette, in its usual order.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
# One character a pixel: '.' is transparent, the rest index PALETTE.
KEY = {'k': 0, 'm': 1, 'g': 2, 'o': 3, 'n': 4, 'p': 5, 't': 6, 's': 7,
       'd': 8, 'r': 9, 'l': 10, 'y': 11, 'b': 12, 'f': 13, 'c': 14, 'w': 15}

# A desktop joystick: a red ball on a black stick, rising from a grey base
# with a red fire button and a yellow light.
PICTURE = """
................................
.............kkkkkk.............
...........kkrrrrrrkk...........
..........krrwwrrrrrmk..........
.........krwwwrrrrrrrmk.........
.........krwwrrrrrrrrmk.........
........krrrrrrrrrrrrrmk........
........krrrrrrrrrrrrrmk........
........krrrrrrrrrrrrmmk........
.........krrrrrrrrrrmmk.........
.........kmrrrrrrrrmmmk.........
..........kmmmmmmmmmmk..........
...........kkmmmmmmkk...........
.............kksdkk.............
..............ksdk..............
..............ksdk..............
..............ksdk..............
..............ksdk..............
..............ksdk..............
.............kksddk.............
...kkkkkkkkkkkksdkkkkkkkkkkkk...
..kwwwwwwwwwwwwsddwwwwwwwwwwdk..
..kwssssssssssssssssssssssssdk..
..kwskkkkssssssssssssskkksssdk..
..kwskrrmssssssssssssskyksssdk..
..kwskrrmssssssssssssskkksssdk..
..kwskmmmsssssssssssssssssssdk..
..kwssssssssssssssssssssssssdk..
..kddddddddddddddddddddddddddk..
...kddddddddddddddddddddddddk...
....kkkkkkkkkkkkkkkkkkkkkkkk....
................................
"""

ROWS = [line for line in PICTURE.strip('\n').split('\n')]
SIZE = 32
# The sizes desktops ask for in the hicolor theme; menus and launchers pick the nearest.
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def pixels():
    rows = [row.ljust(SIZE, '.')[:SIZE] for row in ROWS]
    assert len(rows) == SIZE, len(rows)
    return [[None if c == '.' else KEY[c] for c in row] for row in rows]


def scaled(grid, size):
    return [[grid[y * SIZE // size][x * SIZE // size] for x in range(size)] for y in range(size)]


def write_png(grid, path):
    raw = b''.join(
        b'\0' + b''.join(bytes(PALETTE[p] + (255,)) if p is not None else b'\0\0\0\0' for p in row)
        for row in grid)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    header = struct.pack('>IIBBBBB', len(grid[0]), len(grid), 8, 6, 0, 0, 0)
    path.write_bytes(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header)
                     + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def write_ico(grid, path):
    # A 4-bit DIB stored bottom-up, then a 1-bit transparency mask; rows pad to 4 bytes.
    xor = b''.join(
        bytes(((row[x] or 0) << 4) | (row[x + 1] or 0) for x in range(0, SIZE, 2))
        for row in reversed(grid))
    mask = b''
    for row in reversed(grid):
        bits = 0
        for x, p in enumerate(row):
            if p is None:
                bits |= 1 << (SIZE - 1 - x)
        mask += struct.pack('>I', bits)
    palette = b''.join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    info = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = info + palette + xor + mask
    directory = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    path.write_bytes(directory + image)


if __name__ == '__main__':
    here = Path(__file__).resolve().parent
    grid = pixels()
    write_png(grid, here / 'DorvaneJoystick.png')
    write_ico(grid, here / 'DorvaneJoystick.ico')
    (here / 'icons').mkdir(exist_ok=True)
    for size in ICON_SIZES:
        write_png(scaled(grid, size), here / 'icons' / f'DorvaneJoystick-{size}.png')
