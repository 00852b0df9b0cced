#!/usr/bin/env python3
"""Writes large PDFs whose pages or forms share one structure, for timing the search by pages:

  make-shared-structure-pdf.py pages N OUT.pdf          N pages under one Pages node below the root
  make-shared-structure-pdf.py pages-count-off N OUT.pdf N pages in the root's Kids, its Count N + 1
  make-shared-structure-pdf.py forms N OUT.pdf          N forms whose Resources is the one
                                                        dictionary naming them all and an image

Every page draws the one 8x8 image."""
import sys
import zlib

IMAGE = (b"<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
         b"/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n")


def image_object():
    data = zlib.compress(bytes((i * 7) % 256 for i in range(8 * 8 * 3)))
    return IMAGE % len(data) + data + b"\nendstream"


def stream(data, entries=b""):
    return b"<< %s/Length %d >>\nstream\n" % (entries, len(data)) + data + b"\nendstream"


def write(path, objects):
    """objects: {number: bytes}; 1 must be the catalog."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    size = max(objects) + 1
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        out += b"%010d 00000 n \n" % offsets[number] if number in offsets else b"0000000000 00000 f \n"
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref)
    with open(path, "wb") as f:
        f.write(out)


def pages(n, count_off):
    # 1 catalog, 2 root, 3 the node, 4 the image, 5 the content, 6.. the pages
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 4: image_object(), 5: stream(b"/I0 Do")}
    parent = 2 if count_off else 3
    for i in range(n):
        objects[6 + i] = (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 8 8] /Contents 5 0 R "
                          b"/Resources << /XObject << /I0 4 0 R >> >> >>" % parent)
    kids = b" ".join(b"%d 0 R" % (6 + i) for i in range(n))
    if count_off:
        objects[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (n + 1, kids)
    else:
        objects[2] = b"<< /Type /Pages /Count %d /Kids [3 0 R] >>" % n
        objects[3] = b"<< /Type /Pages /Parent 2 0 R /Count %d /Kids [%s] >>" % (n, kids)
    return objects


def forms(n):
    # 1 catalog, 2 root, 3 the page, 4 the shared resources, 5 the image, 6.. the forms
    names = b" ".join(b"/F%d %d 0 R" % (i, 6 + i) for i in range(n))
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               2: b"<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
               3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 8 8] /Resources 4 0 R >>",
               4: b"<< /XObject << /I 5 0 R " + names + b" >> >>",
               5: image_object()}
    for i in range(n):
        objects[6 + i] = stream(b"/I Do", b"/Type /XObject /Subtype /Form /BBox [0 0 8 8] /Resources 4 0 R ")
    return objects


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("pages", "pages-count-off", "forms"):
        sys.exit(__doc__)
    n = int(sys.argv[2])
    objects = forms(n) if sys.argv[1] == "forms" else pages(n, sys.argv[1] == "pages-count-off")
    write(sys.argv[3], objects)


if __name__ == "__main__":
    main()
