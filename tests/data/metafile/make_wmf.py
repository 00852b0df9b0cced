#!/usr/bin/env python3
"""Writes the Windows-metafile fixtures of the metafile tests (records little-endian, parameters
last-first as the format stores them).

  make_wmf.py OUTDIR             the fixtures below
  make_wmf.py --records N FILE   a placeable metafile of about N drawing records (benchmarks)

drawing.wmf draws what make_emf.cpp draws as an EMF: 200 x 150 logical units in a placeable box
of 200 x 150 pixels at 96 dots per inch.
"""
import struct
import sys


class Wmf:
    def __init__(self):
        self.records = []
        self.slots = []

    def rec(self, fn, params=b""):
        self.records.append(struct.pack("<IH", 3 + len(params) // 2, fn) + params)

    @staticmethod
    def words(*values):
        return struct.pack("<%dh" % len(values), *values)

    def create(self, fn, params):
        self.rec(fn, params)
        for i, used in enumerate(self.slots):
            if not used:
                self.slots[i] = True
                return i
        self.slots.append(True)
        return len(self.slots) - 1

    def pen(self, style, width, color):
        return self.create(0x02FA, struct.pack("<HhhI", style, width, 0, color))

    def brush(self, color, style=0):
        return self.create(0x02FC, struct.pack("<HIH", style, color, 0))

    def select(self, index):
        self.rec(0x012D, struct.pack("<H", index))

    def delete(self, index):
        self.rec(0x01F0, struct.pack("<H", index))
        self.slots[index] = False

    def window(self, x, y, w, h):
        self.rec(0x020B, self.words(y, x))
        self.rec(0x020C, self.words(h, w))

    def rectangle(self, l, t, r, b):
        self.rec(0x041B, self.words(b, r, t, l))

    def ellipse(self, l, t, r, b):
        self.rec(0x0418, self.words(b, r, t, l))

    def polygon(self, pts):
        self.rec(0x0324, struct.pack("<h", len(pts)) + b"".join(self.words(x, y) for x, y in pts))

    def move_to(self, x, y):
        self.rec(0x0214, self.words(y, x))

    def line_to(self, x, y):
        self.rec(0x0213, self.words(y, x))

    def stretch_dib(self, x, y, w, h, dib_w, dib_h, bgr_rows_bottom_up):
        header = struct.pack("<IiiHHIIiiII", 40, dib_w, dib_h, 1, 24, 0, 0, 0, 0, 0, 0)
        bits = b""
        for row in bgr_rows_bottom_up:
            data = b"".join(bytes(px) for px in row)
            bits += data + b"\0" * ((4 - len(data) % 4) % 4)
        params = struct.pack("<IH", 0x00CC0020, 0) + self.words(dib_h, dib_w, 0, 0, h, w, y, x) + header + bits
        self.rec(0x0F43, params)

    def bitblt(self, x, y, w, h, xs, ys, bitmap16, rop=0x00CC0020):
        self.rec(0x0922, struct.pack("<I", rop) + self.words(ys, xs, h, w, y, x) + bitmap16)

    def stretchblt(self, x, y, w, h, xs, ys, ws, hs, bitmap16, rop=0x00CC0020):
        self.rec(0x0B23, struct.pack("<I", rop) + self.words(hs, ws, ys, xs, h, w, y, x) + bitmap16)

    @staticmethod
    def bitmap16(width, height, bits_pixel, rows_top_down):
        """A device-dependent bitmap: rows of packed bytes, each padded to a 16-bit boundary."""
        row_bytes = (width * bits_pixel + 15) // 16 * 2
        bits = b"".join(row + b"\0" * (row_bytes - len(row)) for row in rows_top_down)
        return struct.pack("<hhhhBB", 0, width, height, row_bytes, 1, bits_pixel) + bits

    def stretch_rle_dib(self, x, y, w, h, dib_w, dib_h, bits, compression, colors):
        header = struct.pack("<IiiHHIIiiII", 40, dib_w, dib_h, 1, 8 if compression == 1 else 4, compression,
                             len(bits), 0, 0, len(colors), 0)
        table = b"".join(struct.pack("<I", c) for c in colors)
        data = bits + b"\0" * (len(bits) % 2)
        self.rec(0x0F43, struct.pack("<IH", 0x00CC0020, 0) + self.words(dib_h, dib_w, 0, 0, h, w, y, x) + header + table + data)

    def data(self, box=None, inch=96):
        body = b"".join(self.records) + struct.pack("<IH", 3, 0)
        max_record = max(len(r) // 2 for r in self.records + [b"\0" * 6])
        header = struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, max(1, len(self.slots)),
                             max_record, 0)
        out = header + body
        if box is not None:
            l, t, r, b = box
            head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, l, t, r, b, inch, 0)
            check = 0
            for (w,) in struct.iter_unpack("<H", head):
                check ^= w
            out = head + struct.pack("<H", check) + out
        return out


RGB = lambda r, g, b: r | (g << 8) | (b << 16)


def drawing(m):
    m.window(0, 0, 200, 150)
    nullpen = m.pen(5, 0, 0)
    white = m.brush(RGB(255, 255, 255))
    m.select(nullpen)
    m.select(white)
    m.rectangle(0, 0, 201, 151)
    black3 = m.pen(0, 3, 0)
    red = m.brush(RGB(255, 0, 0))
    m.select(black3)
    m.select(red)
    m.rectangle(20, 20, 90, 70)
    blue = m.brush(RGB(0, 0, 255))
    m.select(nullpen)
    m.select(blue)
    m.ellipse(110, 20, 180, 80)
    green = m.pen(0, 1, RGB(0, 128, 0))
    yellow = m.brush(RGB(255, 255, 0))
    m.select(green)
    m.select(yellow)
    m.polygon([(30, 130), (90, 85), (150, 130)])
    magenta = m.pen(0, 5, RGB(255, 0, 255))
    m.select(magenta)
    m.move_to(10, 140)
    m.line_to(190, 100)
    # Bottom row red, green; top row blue, white (pixels blue, green, red).
    m.stretch_dib(160, 100, 30, 30, 2, 2, [[(0, 0, 255), (0, 255, 0)], [(255, 0, 0), (255, 255, 255)]])
    return m


def blits(m):
    """Device-dependent bitmaps and a run-length-compressed DIB on a white page."""
    m.window(0, 0, 200, 150)
    m.select(m.pen(5, 0, 0))
    m.select(m.brush(RGB(255, 255, 255)))
    m.rectangle(0, 0, 201, 151)
    # Monochrome 8 x 8 at (10, 10): 0 bits (left half) take the text colour red, 1 bits the
    # background colour blue.
    m.rec(0x0209, struct.pack("<I", RGB(255, 0, 0)))
    m.rec(0x0201, struct.pack("<I", RGB(0, 0, 255)))
    m.bitblt(10, 10, 8, 8, 0, 0, m.bitmap16(8, 8, 1, [b"\x0f"] * 8))
    # 24-bit 2 x 2 (top blue, white; bottom red, green) stretched onto (40, 10) - (70, 40).
    m.stretchblt(40, 10, 30, 30, 0, 0, 2, 2,
                 m.bitmap16(2, 2, 24, [bytes([255, 0, 0, 255, 255, 255]), bytes([0, 0, 255, 0, 255, 0])]))
    # RLE4 2 x 2 (bottom red, red; top blue, yellow) stretched onto (90, 10) - (120, 40).
    m.stretch_rle_dib(90, 10, 30, 30, 2, 2, bytes([2, 0x11, 0, 0, 2, 0x23, 0, 1]), 2,
                      [0x000000, 0xFF0000, 0x0000FF, 0xFFFF00])
    return m


def filled(width, height, color, inset_color=None):
    """A box filled with one colour, and a centred inner rectangle in another."""
    m = Wmf()
    m.window(0, 0, width, height)
    m.select(m.pen(5, 0, 0))
    m.select(m.brush(color))
    m.rectangle(0, 0, width + 1, height + 1)
    if inset_color is not None:
        m.select(m.brush(inset_color))
        m.rectangle(width // 4, height // 4, width * 3 // 4 + 1, height * 3 // 4 + 1)
    return m


def many_records(n):
    m = Wmf()
    m.window(0, 0, 1000, 1000)
    pens = [m.pen(0, 1 + i % 3, RGB(37 * i % 256, 91 * i % 256, 53 * i % 256)) for i in range(8)]
    brushes = [m.brush(RGB(29 * i % 256, 71 * i % 256, 113 * i % 256)) for i in range(8)]
    i = 0
    while len(m.records) < n:
        m.select(pens[i % 8])
        m.select(brushes[(i * 3) % 8])
        x, y = (i * 37) % 900, (i * 53) % 900
        kind = i % 4
        if kind == 0:
            m.rectangle(x, y, x + 60, y + 40)
        elif kind == 1:
            m.ellipse(x, y, x + 50, y + 70)
        elif kind == 2:
            m.polygon([(x, y), (x + 80, y + 10), (x + 30, y + 90)])
        else:
            m.move_to(x, y)
            m.line_to(x + 90, y + 60)
        i += 1
    return m


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--records":
        with open(sys.argv[3], "wb") as f:
            f.write(many_records(int(sys.argv[2])).data(box=(0, 0, 1000, 1000), inch=96))
        return
    out = sys.argv[1]
    files = {
        "drawing.wmf": drawing(Wmf()).data(box=(0, 0, 200, 150)),
        "blits.wmf": blits(Wmf()).data(box=(0, 0, 200, 150)),
        # The same drawing without the placeable header: no size of its own.
        "drawing-plain.wmf": drawing(Wmf()).data(),
        # 600 x 400 px: grey with a white middle.
        "box600x400.wmf": filled(600, 400, RGB(128, 128, 128), RGB(255, 255, 255)).data(box=(0, 0, 600, 400)),
        # 16000 x 8000 px (box 2000 x 1000 units at 12 units per inch).
        "wide.wmf": filled(2000, 1000, RGB(0, 0, 255)).data(box=(0, 0, 2000, 1000), inch=12),
        # White with a middle in the key colour red 3, green 2, blue 1.
        "key.wmf": filled(40, 20, RGB(255, 255, 255), RGB(3, 2, 1)).data(box=(0, 0, 40, 20)),
    }
    for name, data in files.items():
        with open("%s/%s" % (out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
