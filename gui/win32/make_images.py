#!/usr/bin/env python3
"""Draws the pictures of the window resources as pixel art and writes them as
Windows bitmaps and an icon:  make_images.py OUTPUT_FOLDER

  toolbar_main.bmp  112x16  Prev, Back, Play, Pause, Stop, Forward, Next
  toolbar_sub.bmp    80x16  document, list, tracer, console, wrd
  picture.bmp        96x64  the canvas's sleep picture
  sondrel.ico        32x32 and 16x16
"""
import os
import struct
import sys

GREY = (192, 192, 192)
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
BLUE = (0, 0, 160)
GREEN = (0, 128, 0)
RED = (192, 0, 0)
YELLOW = (255, 224, 0)


class Image:
    def __init__(self, w, h, fill):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def triangle(self, ox, oy, right, c, height=8):
        # A solid triangle pointing right (or left) whose base is `height`
        # pixels tall, starting at column ox.
        half = height // 2
        for i in range(half):
            for y in range(oy + i, oy + height - i):
                self.put(ox + i if right else ox + half - 1 - i, y, c)

    def art(self, ox, oy, rows, colours):
        for y, row in enumerate(rows):
            for x, ch in enumerate(row):
                if ch in colours:
                    self.put(ox + x, oy + y, colours[ch])


def bmp_bytes(img):
    row = img.w * 3
    pad = (4 - row % 4) % 4
    data = bytearray()
    for y in range(img.h - 1, -1, -1):
        for (r, g, b) in img.px[y]:
            data += bytes((b, g, r))
        data += b"\0" * pad
    header = struct.pack("<IiiHHIIiiII", 40, img.w, img.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header, bytes(data)


def write_bmp(path, img):
    header, data = bmp_bytes(img)
    off = 14 + len(header)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off))
        f.write(header + data)


def icon_entry(img, transparent):
    # 32-bit colour with its AND mask; the height in the header counts both.
    xor = bytearray()
    mask = bytearray()
    mask_row = ((img.w + 31) // 32) * 4
    for y in range(img.h - 1, -1, -1):
        bits = 0
        rowmask = bytearray(mask_row)
        for x, c in enumerate(img.px[y]):
            clear = c == transparent
            r, g, b = c
            xor += bytes((b, g, r, 0 if clear else 255))
            if clear:
                rowmask[x // 8] |= 0x80 >> (x % 8)
        mask += rowmask
    header = struct.pack("<IiiHHIIiiII", 40, img.w, img.h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def write_ico(path, images, transparent):
    entries = [icon_entry(i, transparent) for i in images]
    out = struct.pack("<HHH", 0, 1, len(images))
    off = 6 + 16 * len(images)
    for img, e in zip(images, entries):
        out += struct.pack("<BBBBHHII", img.w % 256, img.h % 256, 0, 0, 1, 32, len(e), off)
        off += len(e)
    with open(path, "wb") as f:
        f.write(out + b"".join(entries))


def toolbar_main():
    t = Image(112, 16, GREY)
    # 0 Prev: bar and left triangle
    t.rect(3, 4, 4, 11, BLACK); t.triangle(6, 4, False, BLACK)
    # 1 Back: two left triangles
    x = 16; t.triangle(x + 2, 4, False, BLACK); t.triangle(x + 7, 4, False, BLACK)
    # 2 Play: right triangle
    x = 32; t.triangle(x + 5, 3, True, GREEN, 10)
    # 3 Pause: two bars
    x = 48; t.rect(x + 4, 4, x + 6, 11, BLUE); t.rect(x + 9, 4, x + 11, 11, BLUE)
    # 4 Stop: a square
    x = 64; t.rect(x + 4, 4, x + 11, 11, RED)
    # 5 Forward: two right triangles
    x = 80; t.triangle(x + 3, 4, True, BLACK); t.triangle(x + 8, 4, True, BLACK)
    # 6 Next: right triangle and bar
    x = 96; t.triangle(x + 5, 4, True, BLACK); t.rect(x + 11, 4, x + 12, 11, BLACK)
    return t


def toolbar_sub():
    t = Image(80, 16, GREY)
    # 0 document: a page with lines
    t.rect(3, 2, 12, 13, WHITE); t.frame(3, 2, 12, 13, BLACK)
    for y in (5, 7, 9, 11):
        t.rect(5, y, 10, y, BLACK)
    # 1 list: rows with bullets
    x = 16
    for y in (3, 7, 11):
        t.rect(x + 2, y, x + 3, y + 1, BLUE); t.rect(x + 5, y, x + 13, y + 1, BLACK)
    # 2 tracer: bars of levels
    x = 32
    for i, hgt in enumerate((4, 8, 11, 6, 9)):
        t.rect(x + 2 + i * 2 + i, 14 - hgt, x + 3 + i * 2 + i, 13, GREEN)
    # 3 console: a screen with a prompt
    x = 48; t.rect(x + 2, 2, x + 13, 12, BLACK); t.frame(x + 1, 1, x + 14, 13, GREY)
    t.art(x + 4, 4, ["x..", ".x.", "x.."], {"x": WHITE}); t.rect(x + 8, 8, x + 11, 8, WHITE)
    # 4 wrd: a framed W
    x = 64; t.frame(x + 1, 2, x + 14, 13, BLACK)
    t.art(x + 3, 5, ["x...x...x", "x...x...x", ".x.x.x.x.", ".x.x.x.x.", "..x...x.."], {"x": RED})
    return t


NOTE = [
    "......xx",
    "......xxx",
    "......x.xx",
    "......x..x",
    "......x",
    "......x",
    "......x",
    "..xxxxx",
    ".xxxxxx",
    "xxxxxxx",
    ".xxxxx",
    "..xxx",
]


def picture():
    p = Image(96, 64, WHITE)
    p.frame(0, 0, 95, 63, BLACK)
    for i in range(5):  # a staff
        p.rect(6, 14 + i * 6, 89, 14 + i * 6, BLACK)
    for n, (x, y) in enumerate(((14, 20), (34, 14), (54, 26), (74, 8))):
        p.art(x, y, NOTE, {"x": BLUE if n % 2 else BLACK})
    # "SONDREL" in a 3x5 pixel font under the staff
    font = {
        "S": ["xxx", "x..", "xxx", "..x", "xxx"], "O": ["xxx", "x.x", "x.x", "x.x", "xxx"],
        "N": ["x.x", "xxx", "xxx", "x.x", "x.x"], "D": ["xx.", "x.x", "x.x", "x.x", "xx."],
        "R": ["xx.", "x.x", "xx.", "x.x", "x.x"], "E": ["xxx", "x..", "xx.", "x..", "xxx"],
        "L": ["x..", "x..", "x..", "x..", "xxx"],
    }
    for i, ch in enumerate("SONDREL"):
        p.art(34 + i * 4, 54, font[ch], {"x": RED})
    return p


def icon(size):
    i = Image(size, size, (255, 0, 255))
    s = size / 32.0
    def sc(v):
        return int(v * s)
    i.rect(sc(2), sc(2), size - 1 - sc(2), size - 1 - sc(2), YELLOW)
    i.frame(sc(2), sc(2), size - 1 - sc(2), size - 1 - sc(2), BLACK)
    # a quaver
    i.rect(sc(18), sc(6), sc(19) + (1 if size < 32 else 0), sc(22), BLACK)
    i.rect(sc(19), sc(6), sc(25), sc(8), BLACK)
    i.rect(sc(9), sc(20), sc(18), sc(26), BLACK)
    return i


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    write_bmp(os.path.join(out, "toolbar_main.bmp"), toolbar_main())
    write_bmp(os.path.join(out, "toolbar_sub.bmp"), toolbar_sub())
    write_bmp(os.path.join(out, "picture.bmp"), picture())
    write_ico(os.path.join(out, "sondrel.ico"), [icon(32), icon(16)], (255, 0, 255))


if __name__ == "__main__":
    main()
