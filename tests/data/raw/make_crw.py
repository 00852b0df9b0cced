#!/usr/bin/python3
"""Canon CRW (CIFF heap) fixtures for the camera raw reader's preview and metadata walk.

Usage: make_crw.py OUTDIR

A CIFF file is a byte order mark, a 32-bit header length, "HEAPCCDR" and a root heap that runs
to the end of the file. A heap holds its records' data first, then its record table (a 16-bit
count and 10-byte records {type, length, offset from the heap's start}) and, in its last four
bytes, the table's offset. Types with bits 14..15 = 01 keep eight bytes of data in the record.
The embedded JPEGs come from ImageMagick.
"""
import os
import struct
import subprocess
import sys

CONVERT = "/usr/bin/convert"


def jpeg(width, height, source):
    return subprocess.run([CONVERT, "-size", "%dx%d" % (width, height), source, "-quality", "90", "jpg:-"],
                          check=True, stdout=subprocess.PIPE).stdout


class Heap:
    """Records in order: (type, bytes) for data, (type, Heap) for a sub-heap, or
    (type, length, offset) for a record written as given."""

    def __init__(self, records):
        self.records = records

    def build(self, e):
        data = b""
        table = []
        for rec in self.records:
            if len(rec) == 3:
                table.append(struct.pack(e + "HII", *rec))
                continue
            rtype, body = rec
            if isinstance(body, Heap):
                body = body.build(e)
            if (rtype >> 14) == 1:
                table.append(struct.pack(e + "H", rtype) + body.ljust(8, b"\0")[:8])
                continue
            table.append(struct.pack(e + "HII", rtype, len(body), len(data)))
            data += body
            if len(data) % 2:
                data += b"\0"
        tail = struct.pack(e + "H", len(table)) + b"".join(table)
        return data + tail + struct.pack(e + "I", len(data))


def ciff(root, big_endian=False):
    e = ">" if big_endian else "<"
    mark = b"MM" if big_endian else b"II"
    header = mark + struct.pack(e + "I", 26) + b"HEAPCCDR" + struct.pack(e + "I", 0x00010002) + b"\0" * 8
    return header + root.build(e)


def words(values, e="<"):
    return struct.pack(e + "%dH" % len(values), *values)


def metadata(e, jpegs, make_model=b"Canon\0Canon PowerShot G2\0"):
    settings = words(list(range(100, 124)), e)          # 24 words
    shot = words(list(range(200, 217)), e)              # 17 words
    info = struct.pack(e + "7I", 2272, 1704, 0, 0, 8, 24, 0)
    sensor = words([34, 2376, 1728] + [0] * 14, e)      # sensor width and height
    exif = Heap([(0x102D, settings), (0x102A, shot), (0x1810, info), (0x1031, sensor)])
    camera = Heap([(0x080A, make_model)])
    description = b"Canon PowerShot G2 test image".ljust(32, b"\0")
    props = Heap([(0x2807, camera), (0x0805, description),
                  (0x080B, b"Firmware Version 1.00".ljust(32, b"\0")), (0x300B, exif)])
    return Heap(jpegs + [(0x300A, props)])


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    large = jpeg(96, 64, "gradient:red-blue")
    thumb = jpeg(40, 30, "gradient:yellow-green")
    files = {}
    files["two_jpegs"] = ciff(metadata("<", [(0x2007, large), (0x2008, thumb)]))
    files["big_endian"] = ciff(metadata(">", [(0x2008, thumb), (0x2007, large)]), big_endian=True)
    files["no_jpeg"] = ciff(metadata("<", []))
    # The thumbnail record holds no JPEG: only the readable large image can be the preview.
    files["bad_candidate"] = ciff(metadata("<", [(0x2008, b"\xff\xd8\xff\xe0" + b"\0" * 60), (0x2007, large)]))
    files["self_listing"] = self_listing(thumb)
    # Make and model whose model has no terminating zero: the text ends with the record.
    files["unterminated"] = ciff(metadata("<", [], make_model=b"Canon\0PowerShot"))
    # Sub-heaps nested 24 deep; the make at the bottom lies beyond the walk's depth.
    deep = Heap([(0x080A, b"Deep\0Model\0")])
    for _ in range(24):
        deep = Heap([(0x300A, deep)])
    files["deep"] = ciff(deep)
    for name, data in files.items():
        with open(os.path.join(out, name + ".crw"), "wb") as f:
            f.write(data)


def self_listing(thumb):
    """A root heap with a record naming the root itself as sub-heap (offset 0, the root's own
    length), and a sub-heap whose own sub-heap record reaches past it into the thumbnail."""
    e = "<"
    inner = b"\0" * 16 + struct.pack(e + "H", 1) + struct.pack(e + "HII", 0x3004, 200, 0) + struct.pack(e + "I", 16)
    data = inner + thumb + (b"\0" if len(thumb) % 2 else b"")
    n = 3
    root_len = len(data) + 2 + 10 * n + 4
    records = [struct.pack(e + "HII", 0x300A, len(inner), 0),
               struct.pack(e + "HII", 0x2008, len(thumb), len(inner)),
               struct.pack(e + "HII", 0x300A, root_len, 0)]
    heap = data + struct.pack(e + "H", n) + b"".join(records) + struct.pack(e + "I", len(data))
    assert len(heap) == root_len
    header = b"II" + struct.pack(e + "I", 26) + b"HEAPCCDR" + struct.pack(e + "I", 0x00010002) + b"\0" * 8
    return header + heap


if __name__ == "__main__":
    main()
