#!/usr/bin/env bash
# Makes the DICOM fixtures with dcmtk's tools into DIR (the tests call it into a temporary
# directory): small data sets written by dump2dcm, re-encoded in each uncompressed syntax, RLE,
# baseline and lossless JPEG (selection values 1..7) and JPEG-LS, plus the native files dcmdrle
# and dcmdjpeg decode back. Prints nothing; fails when a tool is missing.
# Usage: tests/data/dicom/make_fixtures.sh DIR
set -euo pipefail
dir=${1:?usage: make_fixtures.sh DIR}
mkdir -p "$dir"
cd "$dir"

# Data set text for dump2dcm: NAME ROWS COLS BITS_ALLOCATED BITS_STORED SIGNED FRAMES PHOTOMETRIC
# EXTRA_LINES, pixels from a pattern that spans the stored range.
python3 - <<'PY'
def words(n, rows, cols, bits, signed, frames, seed):
    out = []
    top = (1 << bits) - 1
    for f in range(frames):
        for y in range(rows):
            for x in range(cols):
                v = ((x * 977 + y * 613 + f * 4099 + seed) * 2654435761 >> 7) % (top + 1)
                if (x + y) % 5 == 0: v = (x * top) // max(1, cols - 1)
                out.append(v)
    return out

def write(name, rows, cols, alloc, stored, signed, frames, photo, extra="", spp=1, pix=None):
    if pix is None:
        pix = words(0, rows, cols, stored, signed, frames, len(name))
    lines = [
        "(0002,0010) UI =LittleEndianExplicit",
        "(0008,0016) UI =SecondaryCaptureImageStorage",
        "(0008,0018) UI [1.2.3.4.%d]" % len(name),
        "(0008,0060) CS [OT]",
        "(0010,0010) PN [Fixture^%s]" % name,
        "(0028,0002) US %d" % spp,
        "(0028,0004) CS [%s]" % photo,
    ]
    if frames > 1:
        lines.append("(0028,0008) IS [%d]" % frames)
    if spp == 3:
        lines.append("(0028,0006) US 0")
    lines += [
        "(0028,0010) US %d" % rows,
        "(0028,0011) US %d" % cols,
        "(0028,0100) US %d" % alloc,
        "(0028,0101) US %d" % stored,
        "(0028,0102) US %d" % (stored - 1),
        "(0028,0103) US %d" % (1 if signed else 0),
    ]
    lines += [l for l in extra.split("\n") if l]
    if alloc == 8:
        if len(pix) % 2: pix = pix + [0]
        lines.append("(7fe0,0010) OB " + "\\".join("%02x" % v for v in pix))
    elif alloc == 12:
        # two samples in three bytes, packed across rows, as 16-bit words
        bs = bytearray()
        for i in range(0, len(pix), 2):
            a = pix[i]; b = pix[i + 1] if i + 1 < len(pix) else 0
            bs += bytes([a & 0xFF, (a >> 8) | ((b & 0xF) << 4), b >> 4])
        if len(bs) % 2: bs.append(0)
        lines.append("(7fe0,0010) OW " + "\\".join("%04x" % (bs[i] | bs[i + 1] << 8)
                                                     for i in range(0, len(bs), 2)))
    else:
        lines.append("(7fe0,0010) OW " + "\\".join("%04x" % (v & 0xFFFF) for v in pix))
    open(name + ".dump", "w").write("\n".join(lines) + "\n")

write("u16", 9, 17, 16, 16, False, 1, "MONOCHROME2")
write("u12", 9, 17, 16, 12, False, 1, "MONOCHROME2")
write("s16", 9, 17, 16, 16, True, 1, "MONOCHROME2",
      "(0028,1052) DS [-1024]\n(0028,1053) DS [1]")
write("u8", 16, 24, 8, 8, False, 1, "MONOCHROME2")
write("mono1", 9, 17, 16, 12, False, 1, " MONOCHROME1 ")
write("window", 9, 17, 16, 12, False, 1, "MONOCHROME2",
      "(0028,1050) DS [40\\400]\n(0028,1051) DS [400\\2000]")
write("frames", 9, 17, 16, 16, False, 3, "MONOCHROME2")
write("packed12", 9, 17, 12, 12, False, 1, "MONOCHROME2")
# An icon image in a sequence: its rows, columns and pixel data are not the picture's.
write("icon", 9, 17, 16, 16, False, 1, "MONOCHROME2", """
(0088,0200) SQ (Sequence with undefined length #=1)
(fffe,e000) na (Item with undefined length #=9)
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 2
(0028,0011) US 3
(0028,0100) US 8
(0028,0101) US 8
(0028,0102) US 7
(0028,0103) US 0
(7fe0,0010) OB 01\\02\\03\\04\\05\\06
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
""")
lut = "\\".join("%04x" % ((i * 257) & 0xFFFF) for i in range(256))
lut2 = "\\".join("%04x" % (((255 - i) * 257) & 0xFFFF) for i in range(256))
write("palette", 9, 17, 8, 8, False, 1, "PALETTE COLOR",
      "(0028,1101) US 256\\0\\16\n(0028,1102) US 256\\0\\16\n(0028,1103) US 256\\0\\16\n"
      "(0028,1201) OW " + lut + "\n(0028,1202) OW " + lut2 + "\n(0028,1203) OW " + lut)
PY

for f in *.dump; do
  n=${f%.dump}
  dump2dcm "$f" "$n.dcm"
done
# The same with undefined sequence and item lengths.
dcmconv -e icon.dcm icon-ul.dcm
# A bare data set without preamble or meta group (implicit VR little endian).
dump2dcm -F +ti u16.dump nopre.dcm

for n in u16 s16 u8 frames palette; do
  dcmconv +ti "$n.dcm" "$n-ti.dcm"
  dcmconv +te "$n.dcm" "$n-te.dcm"
  dcmconv +tb "$n.dcm" "$n-tb.dcm"
  dcmconv +td "$n.dcm" "$n-td.dcm"
done
for n in u16 u12 s16 u8 frames; do
  dcmcrle "$n.dcm" "$n-rle.dcm"
  dcmdrle "$n-rle.dcm" "$n-rle-native.dcm"
  dcmcjpeg +el "$n.dcm" "$n-ll.dcm"
  dcmdjpeg "$n-ll.dcm" "$n-ll-native.dcm"
  for sv in 1 2 3 4 5 6 7; do
    dcmcjpeg +el +sv "$sv" "$n.dcm" "$n-ll$sv.dcm"
    dcmdjpeg "$n-ll$sv.dcm" "$n-ll$sv-native.dcm"
  done
  # point transform, empty offset table, the first-order default, standard Huffman tables
  dcmcjpeg +el +pt 3 "$n.dcm" "$n-llpt.dcm"
  dcmcjpeg +el -ot "$n.dcm" "$n-llnoot.dcm"
  dcmcjpeg +e1 "$n.dcm" "$n-e1.dcm"
  dcmcjpeg +el -ho "$n.dcm" "$n-llstd.dcm"
  for k in llpt llnoot e1 llstd; do dcmdjpeg "$n-$k.dcm" "$n-$k-native.dcm"; done
  dcmcjpls "$n.dcm" "$n-jls.dcm"
done
dcmcjpeg +eb u8.dcm u8-jpeg.dcm
dcmdjpeg u8-jpeg.dcm u8-jpeg-native.dcm
