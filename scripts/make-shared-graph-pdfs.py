#!/usr/bin/env python3
"""Writes PDFs whose many images share what they reach, for the extraction benchmarks.

  make-shared-graph-pdfs.py OUTDIR

- pdf-4000-images-smask-chain.pdf: 4,000 8x8 images, each the soft mask of the one before.
- pdf-40-images-share-120mib-metadata.pdf: 40 8x8 images whose /Metadata is one unfiltered
  stream of 120 MiB.
- pdf-500-images-share-64mib-icc.pdf: 500 8x8 images in one valid, unfiltered RGB profile of
  64 MiB (a matrix/TRC profile with a large private tag).
- pdf-1000-images-reach-100000-key-dict.pdf: 1,000 8x8 images that reach one dictionary of
  100,000 keys through a key no reader uses.

One page draws every image, so the searches by pages and by objects find the same images.
"""
import os
import struct
import sys


def s15f16(v):
    return struct.pack(">i", int(round(v * 65536)))


def icc_profile(size):
    """An RGB display profile (sRGB-like primaries, gamma 2.2) padded to size bytes by a
    private tag."""
    def xyz(x, y, z):
        return b"XYZ " + b"\0" * 4 + s15f16(x) + s15f16(y) + s15f16(z)

    curve = b"curv" + b"\0" * 4 + struct.pack(">I", 1) + struct.pack(">H", int(2.2 * 256)) + b"\0\0"
    tags = [
        (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
        (b"rXYZ", xyz(0.4361, 0.2225, 0.0139)),
        (b"gXYZ", xyz(0.3851, 0.7169, 0.0971)),
        (b"bXYZ", xyz(0.1431, 0.0606, 0.7141)),
        (b"rTRC", curve),
        (b"gTRC", curve),
        (b"bTRC", curve),
    ]
    table_size = 4 + 12 * (len(tags) + 1)
    offset = 128 + table_size
    entries = []
    body = b""
    for sig, data in tags:
        entries.append((sig, offset + len(body), len(data)))
        body += data + b"\0" * (-len(data) % 4)
    pad_at = offset + len(body)
    pad_len = size - pad_at
    entries.append((b"zzzz", pad_at, pad_len))
    table = struct.pack(">I", len(entries)) + b"".join(struct.pack(">4sII", s, o, n) for s, o, n in entries)
    header = (struct.pack(">I", size) + b"none" + struct.pack(">I", 0x02100000) + b"mntr" + b"RGB " + b"XYZ " +
              b"\0" * 12 + b"acsp" + b"\0" * 4 + b"\0" * 4 + b"\0" * 8 + b"\0" * 8 + b"\0" * 4 +
              s15f16(0.9642) + s15f16(1.0) + s15f16(0.8249) + b"\0" * 4 + b"\0" * 16 + b"\0" * 28)
    assert len(header) == 128
    # The private tag holds "unknown" type data: a signature, reserved bytes, then filler.
    pad = b"zzzz" + b"\0" * 4
    pad += b"\x55" * (pad_len - len(pad))
    return header + table + body + pad


class Pdf:
    def __init__(self, path):
        self.f = open(path, "wb")
        self.offsets = {}
        self.pos = 0
        self.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")

    def write(self, data):
        self.f.write(data)
        self.pos += len(data)

    def obj(self, n, body):
        self.offsets[n] = self.pos
        self.write(b"%d 0 obj\n" % n + body + b"\nendobj\n")

    def stream(self, n, entries, data):
        self.offsets[n] = self.pos
        self.write(b"%d 0 obj\n<< " % n + entries + b" /Length %d >>\nstream\n" % len(data))
        self.write(data)
        self.write(b"\nendstream\nendobj\n")

    def finish(self, images):
        # Catalog 1, pages 2, page 3 drawing every image.
        names = b" ".join(b"/Im%d %d 0 R" % (i, n) for i, n in enumerate(images))
        self.obj(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        self.obj(2, b"<< /Type /Pages /Count 1 /Kids [3 0 R] >>")
        self.obj(3, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << " + names +
                 b" >> >> >>")
        size = max(self.offsets) + 1
        xref = self.pos
        out = [b"xref\n0 %d\n0000000000 65535 f \n" % size]
        for n in range(1, size):
            out.append(b"%010d 00000 n \n" % self.offsets[n] if n in self.offsets else b"0000000000 00000 f \n")
        self.write(b"".join(out))
        self.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, xref))
        self.f.close()


def pixels(i, n):
    return bytes((i * 7 + k * 3) & 0xFF for k in range(n))


def smask_chain(path, count=4000):
    pdf = Pdf(path)
    first = 10
    for i in range(count):
        smask = b" /SMask %d 0 R" % (first + i + 1) if i + 1 < count else b""
        pdf.stream(first + i, b"/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                   b"/BitsPerComponent 8" + smask, pixels(i, 64))
    pdf.finish(list(range(first, first + count)))


def shared_metadata(path, count=40, size=120 << 20):
    pdf = Pdf(path)
    pdf.offsets[4] = pdf.pos
    pdf.write(b"4 0 obj\n<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % size)
    chunk = b"<x>" + b"m" * (1 << 20) + b"</x>\n"
    left = size
    while left > 0:
        pdf.write(chunk[:left])
        left -= min(left, len(chunk))
    pdf.write(b"\nendstream\nendobj\n")
    images = []
    for i in range(count):
        pdf.stream(10 + i, b"/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                   b"/BitsPerComponent 8 /Metadata 4 0 R", pixels(i, 192))
        images.append(10 + i)
    pdf.finish(images)


def shared_profile(path, count=500, size=64 << 20):
    pdf = Pdf(path)
    pdf.stream(4, b"/N 3", icc_profile(size))
    images = []
    for i in range(count):
        pdf.stream(10 + i, b"/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace [/ICCBased 4 0 R] "
                   b"/BitsPerComponent 8", pixels(i, 192))
        images.append(10 + i)
    pdf.finish(images)


def shared_dictionary(path, count=1000, keys=100000):
    pdf = Pdf(path)
    pdf.obj(4, b"<< " + b" ".join(b"/K%d %d" % (k, k) for k in range(keys)) + b" >>")
    images = []
    for i in range(count):
        pdf.stream(10 + i, b"/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB "
                   b"/BitsPerComponent 8 /Foo 4 0 R", pixels(i, 192))
        images.append(10 + i)
    pdf.finish(images)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    smask_chain(os.path.join(out, "pdf-4000-images-smask-chain.pdf"))
    shared_metadata(os.path.join(out, "pdf-40-images-share-120mib-metadata.pdf"))
    shared_profile(os.path.join(out, "pdf-500-images-share-64mib-icc.pdf"))
    shared_dictionary(os.path.join(out, "pdf-1000-images-reach-100000-key-dict.pdf"))


if __name__ == "__main__":
    main()
