#!/usr/bin/env python3
"""Writes BMP files of silly sizes for timing writers and watching their peak memory.

  make_large_bmps.py rle8 W H OUT      8-bit palette, BI_RLE8, whose only data is the
                                       end-of-bitmap marker (a few bytes for any size)
  make_large_bmps.py noise24 W H OUT   24-bit, random pixels
  make_large_bmps.py bilevel W H OUT   1-bit, bands of runs, a checkerboard, noise and blank rows

Then, for example:
  /usr/bin/time -f "%e s %M KB" build-rel/bench/bench_qx_convert --pdf-compression 2 IN.bmp OUT.pdf
"""
import os
import struct
import sys


def header(out, width, height, bits, compression, data_size, palette):
    offset = 14 + 40 + len(palette)
    out.write(b"BM" + struct.pack("<IHHI", offset + data_size, 0, 0, offset))
    out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, data_size, 2835, 2835,
                          len(palette) // 4, 0))
    out.write(palette)


def rle8(width, height, out):
    palette = b"".join(struct.pack("<BBBB", i, i, i, 0) for i in range(256))
    header(out, width, height, 8, 1, 2, palette)
    out.write(b"\x00\x01")


def noise24(width, height, out):
    stride = (width * 3 + 3) & ~3
    header(out, width, height, 24, 0, stride * height, b"")
    pad = b"\0" * (stride - width * 3)
    for _ in range(height):
        out.write(os.urandom(width * 3) + pad)


def bilevel(width, height, out):
    stride = (width + 31) // 32 * 4
    header(out, width, height, 1, 0, stride * height, struct.pack("<8B", 0, 0, 0, 0, 255, 255, 255, 0))
    rows = [bytes(0xF0 if (i // 50) % 2 else 0x0F for i in range(stride)), bytes([0xAA]) * stride,
            os.urandom(stride), bytes(stride)]
    block = b"".join(rows[(y // 7) % 4] for y in range(4096))
    for y in range(0, height, 4096):
        out.write(block[:min(4096, height - y) * stride])


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("rle8", "noise24", "bilevel"):
        sys.exit(__doc__)
    kind, width, height, name = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    with open(name, "wb") as out:
        {"rle8": rle8, "noise24": noise24, "bilevel": bilevel}[kind](width, height, out)


if __name__ == "__main__":
    main()
