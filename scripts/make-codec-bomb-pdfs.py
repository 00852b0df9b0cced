#!/usr/bin/python3
"""Writes small PDFs whose image data, through Flate, make far more than their codec reads.

  make-codec-bomb-pdfs.py OUTDIR [MIB]

MIB (default 512) is how many MiB of zeros each bomb inflates to. Every image declares
60000 x 60000 unless its name says otherwise; CODEC is dct, jpx, jbig2 or ccitt (Group 4).

- bomb-under-CODEC.pdf: [/FlateDecode /CODEC] over MIB MiB of zeros, deflated once.
- bomb2-under-CODEC.pdf: the same zeros deflated twice, [/FlateDecode /FlateDecode /CODEC].
- smask-bomb-CODEC.pdf: a 64 x 64 RGB picture whose /SMask is the bomb (a gray image).
- mask-bomb-CODEC.pdf: a 64 x 64 RGB picture whose /Mask is the bomb (an image mask).
- inline-bomb-CODEC.pdf: the bomb as an inline image of the page's content.
- valid-KIND-then-zeros-SIZE.pdf: a valid 64 x 64 picture (KIND jpeg, jpx or fax) followed by
  MIB MiB of zeros, all deflated once; SIZE 64 declares 64 x 64, SIZE 60000 60000 x 60000.

Needs Pillow (with JPEG 2000 and libtiff) for the valid pictures.
"""
import io
import os
import sys
import zlib

from PIL import Image

CODECS = {
    "dct": ("/DCTDecode", "/DCT", "/DeviceRGB", 8),
    "jpx": ("/JPXDecode", "/JPX", "/DeviceGray", 8),
    "jbig2": ("/JBIG2Decode", "/JBIG2Decode", "/DeviceGray", 1),
    "ccitt": ("/CCITTFaxDecode", "/CCF", "/DeviceGray", 1),
}


def deflate_zeros(mib, times):
    """MIB MiB of zeros deflated `times` times, built a MiB at a time."""
    comp = zlib.compressobj(9)
    block = bytes(1 << 20)
    out = [comp.compress(block) for _ in range(mib)]
    out.append(comp.flush())
    data = b"".join(out)
    for _ in range(times - 1):
        data = zlib.compress(data, 9)
    return data


def write_pdf(path, objects):
    """objects: the bodies of objects 1..n (bytes); object 1 is the catalog."""
    out = io.BytesIO()
    out.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(out.tell())
        out.write(b"%d 0 obj\n" % i + body + b"\nendobj\n")
    xref = out.tell()
    out.write(b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1))
    for off in offsets:
        out.write(b"%010d 00000 n \n" % off)
    out.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref))
    with open(path, "wb") as f:
        f.write(out.getvalue())


def stream(dictionary, data):
    return b"<< " + dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def page_objects(content, xobjects):
    """Catalog, pages, page, content; the page names xobjects (object numbers) /Im0.. ."""
    names = b" ".join(b"/Im%d %d 0 R" % (i, n) for i, n in enumerate(xobjects))
    resources = b"<< /XObject << " + names + b" >> >>" if xobjects else b"<< >>"
    return [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources + b" /Contents 4 0 R >>",
        stream(b"", content),
    ]


def codec_dict(codec, flates, size=60000, mask=False, parms=True):
    name, _, space, bpc = CODECS[codec]
    d = b"/Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent %d " % (size, size, bpc)
    d += b"/ImageMask true " if mask else b"/ColorSpace " + space.encode() + b" "
    d += b"/Filter [" + b"/FlateDecode " * flates + name.encode() + b"]"
    if codec == "ccitt" and parms:
        d += b" /DecodeParms [" + b"null " * flates + b"<< /K -1 /Columns %d /Rows %d >>]" % (size, size)
    return d


def valid_picture(kind):
    """A 64 x 64 picture as KIND data, and the codec it goes under."""
    img = Image.new("RGB", (64, 64))
    for y in range(64):
        for x in range(64):
            img.putpixel((x, y), (x * 4, y * 4, (x ^ y) * 4))
    buf = io.BytesIO()
    if kind == "jpeg":
        img.save(buf, "JPEG", quality=90)
        return buf.getvalue(), "dct"
    if kind == "jpx":
        img.convert("L").save(buf, "JPEG2000", irreversible=False)  # a raw codestream ending with EOC
        return buf.getvalue(), "jpx"
    img.convert("1").save(buf, "TIFF", compression="group4")
    tiff = Image.open(io.BytesIO(buf.getvalue()))
    offsets, counts = tiff.tag_v2[273], tiff.tag_v2[279]
    raw = buf.getvalue()
    return b"".join(raw[o:o + c] for o, c in zip(offsets, counts)), "ccitt"


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 512
    os.makedirs(outdir, exist_ok=True)
    once = deflate_zeros(mib, 1)
    twice = zlib.compress(once, 9)
    for codec in CODECS:
        for flates, data, prefix in ((1, once, "bomb"), (2, twice, "bomb2")):
            objs = page_objects(b"q 100 0 0 100 0 0 cm /Im0 Do Q", [5])
            objs.append(stream(codec_dict(codec, flates), data))
            write_pdf(os.path.join(outdir, "%s-under-%s.pdf" % (prefix, codec)), objs)
        # The picture with the bomb as its soft mask, and as its explicit mask.
        picture = zlib.compress(bytes(range(64)) * (64 * 3), 9)
        for key, prefix, mask in ((b"/SMask", "smask", False), (b"/Mask", "mask", True)):
            objs = page_objects(b"q 100 0 0 100 0 0 cm /Im0 Do Q", [5])
            objs.append(stream(b"/Type /XObject /Subtype /Image /Width 64 /Height 64 /BitsPerComponent 8 "
                               b"/ColorSpace /DeviceRGB /Filter /FlateDecode " + key + b" 6 0 R", picture))
            d = codec_dict(codec, 1, mask=mask)
            if not mask:
                d = d.replace(CODECS[codec][2].encode(), b"/DeviceGray")
            objs.append(stream(d, once))
            write_pdf(os.path.join(outdir, "%s-bomb-%s.pdf" % (prefix, codec)), objs)
        # An inline image: abbreviated keys and filter names.
        _, short, space, bpc = CODECS[codec]
        parms = b" /DP [null << /K -1 /Columns 60000 /Rows 60000 >>]" if codec == "ccitt" else b""
        inline = (b"q 100 0 0 100 0 0 cm BI /W 60000 /H 60000 /BPC %d /CS %s /F [/Fl %s]%s ID\n"
                  % (bpc, space.replace("Device", "").replace("Gray", "G").encode(), short.encode(), parms))
        inline += once + b"\nEI Q"
        write_pdf(os.path.join(outdir, "inline-bomb-%s.pdf" % codec), page_objects(inline, []))
    for kind in ("jpeg", "jpx", "fax"):
        data, codec = valid_picture(kind)
        comp = zlib.compressobj(9)
        body = comp.compress(data) + b"".join(comp.compress(bytes(1 << 20)) for _ in range(mib)) + comp.flush()
        for size in (64, 60000):
            objs = page_objects(b"q 100 0 0 100 0 0 cm /Im0 Do Q", [5])
            d = codec_dict(codec, 1, size=size)
            if codec == "ccitt":
                d = d.replace(b"/Columns %d" % size, b"/Columns 64").replace(b"/Rows %d" % size, b"/Rows 64")
            objs.append(stream(d, body))
            write_pdf(os.path.join(outdir, "valid-%s-then-zeros-%d.pdf" % (kind, size)), objs)


if __name__ == "__main__":
    main()
