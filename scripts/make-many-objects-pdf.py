#!/usr/bin/env python3
"""Writes a one-page PDF with one 8x8 image and COUNT null objects that nothing refers to: the
load a document of very many small objects puts on the object index.

  make-many-objects-pdf.py [--classic] COUNT OUT.pdf

By default the nulls sit in one Flate-compressed object stream, indexed by a cross-reference
stream; with --classic each is an object of its own in the file, indexed by a classic table."""
import struct
import sys
import zlib


def main():
    args = sys.argv[1:]
    classic = "--classic" in args
    args = [a for a in args if a != "--classic"]
    if len(args) != 2:
        sys.exit(__doc__)
    count, out = int(args[0]), args[1]
    pixels = bytes((x * 4) % 256 for x in range(64))
    image = zlib.compress(pixels)
    content = b"q 100 0 0 100 0 0 cm /I Do Q"
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
           b"/Resources << /XObject << /I 5 0 R >> >> >>",
        4: b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        5: b"<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
           b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n" % len(image) + image + b"\nendstream",
    }
    first_null = 10
    parts = [b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"]
    size = len(parts[0])
    offsets = {}

    def put(number, body):
        nonlocal size
        offsets[number] = size
        chunk = b"%d 0 obj\n" % number + body + b"\nendobj\n"
        parts.append(chunk)
        size += len(chunk)

    for number, body in objs.items():
        put(number, body)
    if classic:
        for number in range(first_null, first_null + count):
            put(number, b"null")
        highest = first_null + count - 1
        xref = size
        table = [b"xref\n0 %d\n0000000000 65535 f \n" % (highest + 1)]
        for number in range(1, highest + 1):
            if number in offsets:
                table.append(b"%010d 00000 n \n" % offsets[number])
            else:
                table.append(b"0000000000 65535 f \n")
        parts.append(b"".join(table))
        parts.append(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (highest + 1, xref))
    else:
        stream_number = 6
        header = b"".join(b"%d %d " % (first_null + i, 5 * i) for i in range(count))
        data = zlib.compress(header + b"null " * count)
        put(stream_number, b"<< /Type /ObjStm /N %d /First %d /Filter /FlateDecode /Length %d >>\nstream\n"
            % (count, len(header), len(data)) + data + b"\nendstream")
        xref_number = first_null + count
        rows = []
        for number in range(xref_number + 1):
            if number in offsets:
                rows.append(struct.pack(">BII", 1, offsets[number], 0))
            elif first_null <= number < first_null + count:
                rows.append(struct.pack(">BII", 2, stream_number, number - first_null))
            elif number == xref_number:
                rows.append(struct.pack(">BII", 1, size, 0))
            else:
                rows.append(struct.pack(">BII", 0, 0, 0))
        packed = zlib.compress(b"".join(rows))
        xref = size
        put(xref_number, b"<< /Type /XRef /Size %d /W [1 4 4] /Root 1 0 R /Filter /FlateDecode /Length %d >>\n"
            b"stream\n" % (xref_number + 1, len(packed)) + packed + b"\nendstream")
        parts.append(b"startxref\n%d\n%%%%EOF\n" % xref)
    with open(out, "wb") as f:
        f.write(b"".join(parts))


main()
