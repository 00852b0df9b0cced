#!/usr/bin/python3
"""Camera raw headers for the identification tests: one small file per container rule and per
headerless size, written into the directory given. Sensor data is filler; only the headers
matter here."""
import os
import struct
import sys

import numpy as np

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)


def save(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(bytes(data))


def tiff(entries, order="<", base=0, trailer=b"", ifd_next=0, sub=None):
    """A TIFF structure: entries are (tag, type, count, payload) where payload is an int (kept in
    the entry when it fits) or bytes (placed after the directory). Offsets are relative to the
    TIFF header; base only shifts where the caller puts it. trailer follows the data; a dict sub
    maps a placeholder payload 'SUB' to a second directory's entries."""
    bo = b"II" if order == "<" else b"MM"
    head = bo + struct.pack(order + "H", 42) + struct.pack(order + "I", 8)

    def directory(ents, at, next_ifd):
        n = len(ents)
        data_at = at + 2 + 12 * n + 4
        blob = b""
        raw = struct.pack(order + "H", n)
        for tag, typ, count, payload in ents:
            if isinstance(payload, bytes):
                if len(payload) <= 4:
                    field = payload.ljust(4, b"\0")
                else:
                    field = struct.pack(order + "I", data_at + len(blob))
                    blob += payload + (b"\0" if len(payload) % 2 else b"")
            elif typ == 3 and count < 3:
                field = struct.pack(order + "HH", payload, 0)
            else:
                field = struct.pack(order + "I", payload)
            raw += struct.pack(order + "HHI", tag, typ, count) + field
        raw += struct.pack(order + "I", next_ifd)
        return raw + blob

    body = directory(entries, 8, ifd_next)
    return head + body + trailer


def text(s, size=None):
    b = s.encode("latin-1") + b"\0"
    return b if size is None else b.ljust(size, b"\0")


def filler(n, value=0x20):
    return bytes([value]) * n


# ---- TIFF-based ----

def tiff_file(name, entries, order="<", data=4096, after=None):
    """Entries may use 'DATA' as a payload: the offset where the filler data starts."""
    # Two passes: the data goes after the structure, whose size does not depend on the offset.
    probe = tiff([(t, y, c, 0 if p == "DATA" else p) for t, y, c, p in entries], order)
    offset = (len(probe) + 15) & ~15
    real = tiff([(t, y, c, offset if p == "DATA" else p) for t, y, c, p in entries], order)
    out = real.ljust(offset, b"\0") + (after if after is not None else filler(data))
    save(name, out)
    return offset


# Canon TIFF-based raw: its strip offset is the data.
tiff_file("canon_20d.tif", [(271, 2, 6, text("Canon")), (272, 2, 14, text("Canon EOS 20D")), (273, 4, 1, "DATA")])
# Converted by other software: refused.
tiff_file("canon_adobe.tif", [(271, 2, 6, text("Canon")), (272, 2, 14, text("Canon EOS 20D")), (273, 4, 1, "DATA"),
                              (305, 2, 20, text("Adobe Photoshop CS", 20))])


def nikon(name, compressed_marks, with_sub=True, data=None):
    """A NEF: the raw image in a SubIFD of IFD 0; data replaces the marked filler."""
    order = "<"
    # Layout: header + IFD0 (3 entries) + make/model texts, then the sub-directory, then data.
    make = text("NIKON CORPORATION")
    model = text("NIKON D100 ")
    ifd0_entries = 3 if with_sub else 2
    ifd0_size = 2 + 12 * ifd0_entries + 4
    make_at = 8 + ifd0_size
    model_at = make_at + len(make) + (len(make) & 1)
    sub_at = (model_at + len(model) + 16) & ~15
    sub_entries = [(256, 4, 1, 3034), (257, 4, 1, 2024), (259, 3, 1, 34713), (273, 4, 1, 0)]
    sub_size = 2 + 12 * len(sub_entries) + 4
    data_at = (sub_at + sub_size + 15) & ~15
    sub_entries[3] = (273, 4, 1, data_at)
    out = bytearray(b"II" + struct.pack("<HI", 42, 8))
    ents = [(271, 2, len(make), make_at), (272, 2, len(model), model_at)]
    if with_sub:
        ents.append((330, 4, 1, sub_at))
    out += struct.pack("<H", len(ents))
    for tag, typ, count, value in ents:
        out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0)
    out = out.ljust(make_at, b"\0") + make
    out = out.ljust(model_at, b"\0") + model
    out = out.ljust(sub_at, b"\0")
    out += struct.pack("<H", len(sub_entries))
    for tag, typ, count, value in sub_entries:
        if typ == 3:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0)
    out = out.ljust(data_at, b"\0")
    if data is None:
        data = bytearray(filler(4096, 0x11))
        for i in range(15, 256, 16):
            data[i] = 0x7F if compressed_marks else 0
    save(name, out + data)


nikon("nikon_d100_plain.nef", False)
nikon("nikon_d100_packed.nef", True)
nikon("nikon_nosize.nef", False, with_sub=False)

# Leaf: tag 324 (tile offsets) names the make; the sensor size is the image's.
tiff_file("leaf.tif", [(256, 4, 1, 2000), (257, 4, 1, 1500), (272, 2, 9, text("Aptus 22")), (324, 4, 1, "DATA")])
tiff_file("leaf_portrait.tif", [(256, 4, 1, 1500), (257, 4, 1, 2000), (324, 4, 1, "DATA")])
tiff_file("leaf_tiny.tif", [(256, 4, 1, 2), (257, 4, 1, 2), (324, 4, 1, "DATA")])
tiff_file("leaf_model_is_make.tif", [(256, 4, 1, 64), (257, 4, 1, 48), (272, 2, 5, text("Leaf")), (324, 4, 1, "DATA")])
# A make of 64 bytes without a zero: 63 kept. The model repeats a long make.
tiff_file("leaf_long_model.tif", [(256, 4, 1, 64), (257, 4, 1, 48), (272, 2, 64, b"M" * 64), (324, 4, 1, "DATA")])

# Olympus: width, height rounded up to even, the first strip entry.
def olympus(name, data=None):
    off = tiff_file(name, [(256, 4, 1, 2256), (257, 4, 1, 1683), (271, 2, 24, text("OLYMPUS OPTICAL CO.,LTD")),
                           (272, 2, 5, text("E-10")), (273, 4, 2, b"STRIPS!!")], after=data)
    # Patch the two strip entries to point at the data.
    path = os.path.join(OUT, name)
    raw = bytearray(open(path, "rb").read())
    at = raw.index(b"STRIPS!!")
    raw[at:at + 8] = struct.pack("<II", off, off + 100)
    save(name, raw)


olympus("olympus_e10.orf")

# Kodak: the raw image in SubIFDs (more than two are cut to two), the loader by compression.
def kodak(name, model, width, height, compression, photometric=32803, data=None):
    sub = [(256, 4, 1, width), (257, 4, 1, height), (259, 3, 1, compression), (262, 3, 1, photometric),
           (273, 4, 1, 0)]
    order = "<"
    make = text("Eastman Kodak Company")
    mod = text(model)
    out = bytearray(b"II" + struct.pack("<HI", 42, 8))
    n = 3
    make_at = 8 + 2 + 12 * n + 4
    model_at = make_at + len(make) + (len(make) & 1)
    list_at = (model_at + len(mod) + 16) & ~15
    sub_at = list_at + 16
    sub_size = 2 + 12 * len(sub) + 4
    data_at = (sub_at + sub_size + 15) & ~15
    sub[4] = (273, 4, 1, data_at)
    out += struct.pack("<H", n)
    out += struct.pack("<HHII", 271, 2, len(make), make_at)
    out += struct.pack("<HHII", 272, 2, len(mod), model_at)
    out += struct.pack("<HHII", 330, 4, 3, list_at)
    out += struct.pack("<I", 0)
    out = out.ljust(make_at, b"\0") + make
    out = out.ljust(model_at, b"\0") + mod
    out = out.ljust(list_at, b"\0") + struct.pack("<III", sub_at, sub_at, 0xFFFFFF00)
    out = out.ljust(sub_at, b"\0") + struct.pack("<H", len(sub))
    for tag, typ, count, value in sub:
        if typ == 3:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0)
    save(name, out.ljust(data_at, b"\0") + (filler(4096) if data is None else data))


kodak("kodak_dcs460a.kdc", "DCS460A", 3060, 2036, 1)
kodak("kodak_ycc.kdc", "DCS Pro 14n", 1001, 701, 65000, 2)
# The widest side a directory can give, odd: its YCC blocks cannot round it up.
kodak("kodak_ycc_widest.kdc", "DCS Pro 14n", 0x7FFFFFFF, 701, 65000, 2)
kodak("kodak_nibble.kdc", "DCS Pro 14n", 1000, 700, 65000, 32803)
kodak("kodak_unknown.kdc", "DCS Pro 14n", 1000, 700, 5)

# A directory chain that comes back to itself.
cyc = bytearray(tiff([(256, 4, 1, 100), (257, 4, 1, 100), (324, 4, 1, 64)], ifd_next=8))
save("tiff_cycle.tif", cyc.ljust(256, b"\0") + filler(1024))

# ---- CIFF ----

def ciff_heap(records, order="<"):
    """A heap: record data then the table; records are (type, payload bytes) or
    (type, ('heap', bytes of a sub-heap))."""
    data = b""
    table = []
    for typ, payload in records:
        at = len(data)
        data += payload + (b"\0" if len(payload) % 2 else b"")
        table.append((typ, len(payload), at))
    tab_at = len(data)
    tab = struct.pack(order + "H", len(table))
    for typ, ln, at in table:
        tab += struct.pack(order + "HII", typ, ln, at)
    return data + tab + struct.pack(order + "I", tab_at)


def ciff_file(name, model, extra_records=(), sensor=(2376, 1728), outer_extra=()):
    props = [(0x080A, b"Canon\0" + model.encode() + b"\0")]
    props += list(extra_records)
    props.append((0x1031, struct.pack("<HHH", 0, sensor[0], sensor[1])))
    sub = ciff_heap(props)
    top = ciff_heap([(0x300A, sub)] + list(outer_extra))
    save(name, b"II" + struct.pack("<I", 26) + b"HEAPCCDR" + struct.pack("<HH", 1, 0) + b"\0" * 8 + top)


ciff_file("canon_g2.crw", "Canon PowerShot G2")
# Shot info with white-balance index 6 and a colour record whose word at 100 is 0: a Rebel reads
# the pair there (its index 6 is 7), other models switch to the custom white table.
shot = b"\0" * 14 + struct.pack("<H", 6) + b"\0" * 16
colour = b"\0" * 100 + struct.pack("<HHHH", 0, 0, 300, 200)
ciff_file("canon_rebel.crw", "Canon EOS DIGITAL REBEL", [(0x102A, shot), (0x102C, colour)], sensor=(3152, 2068))
ciff_file("canon_10d_wb6.crw", "Canon EOS 10D", [(0x102A, shot), (0x102C, colour)], sensor=(3152, 2068))
# White-balance settings records (eight bytes a setting, from byte 2): the 10D maps shot index 1 to
# setting 1, whose blue denominator is 0; index 20 is past its map and a file without shot info
# has no index, so neither reads a setting.
def shot_index(i):
    return b"\0" * 14 + struct.pack("<H", i) + b"\0" * 16
settings = bytearray(struct.pack("<H", 0) + struct.pack("<HHHH", 1, 1, 1, 1) * 11)
settings[10:18] = struct.pack("<HHHH", 600, 300, 0, 500)
settings = bytes(settings)
ciff_file("canon_10d_wb1.crw", "Canon EOS 10D", [(0x102A, shot_index(1)), (0x10A9, settings)], sensor=(3152, 2068))
ciff_file("canon_10d_wb20.crw", "Canon EOS 10D", [(0x102A, shot_index(20)), (0x10A9, settings)], sensor=(3152, 2068))
ciff_file("canon_10d_nowb.crw", "Canon EOS 10D", [(0x10A9, settings)], sensor=(3152, 2068))

# A heap that lists itself, and one whose sub-heap points outside it.
def ciff_selfref(name):
    rec = struct.pack("<HII", 0x300A, 64, 0)  # a sub-heap at the heap's own start
    make = b"Canon\0Canon PowerShot G2\0"
    data = make + (b"\0" if len(make) % 2 else b"")
    tab_at = len(data)
    tab = struct.pack("<H", 3) + struct.pack("<HII", 0x080A, len(make), 0) + rec + \
        struct.pack("<HII", 0x3004, 0x7FFFFFF0, 2)
    heap = data + tab + struct.pack("<I", tab_at)
    # Make the self-listed sub-heap exactly the heap.
    heap = heap.replace(struct.pack("<HII", 0x300A, 64, 0), struct.pack("<HII", 0x300A, len(heap), 0))
    save(name, b"II" + struct.pack("<I", 26) + b"HEAPCCDR" + struct.pack("<HH", 1, 0) + b"\0" * 8 + heap)


ciff_selfref("ciff_selfref.crw")

# ---- Minolta MRW ----

def mrw(name, model, data=None):
    prd = struct.pack(">8sHH", b"21860002", 1544, 2064) + b"\0" * 12  # 24 bytes: version, sensor h, w
    t = tiff([(271, 2, 8, text("MINOLTA")), (272, 2, len(model) + 1, text(model))], order=">")
    wbg = b"\0" * 4 + struct.pack(">HHHH", 400, 256, 256, 300)
    blocks = b"\0PRD" + struct.pack(">I", len(prd)) + prd
    blocks += b"\0TTW" + struct.pack(">I", len(t)) + t
    blocks += b"\0WBG" + struct.pack(">I", len(wbg)) + wbg
    head = b"\0MRM" + struct.pack(">I", len(blocks))
    save(name, head + blocks + (filler(8192) if data is None else data))


mrw("minolta_a1.mrw", "DiMAGE A1")

# ---- JPEG with Exif, raw data after the APP1 block ----

def exif_raw(name, make, model, total):
    t = tiff([(271, 2, len(make) + 1, text(make)), (272, 2, len(model) + 1, text(model))])
    app1 = b"Exif\0\0" + t
    out = b"\xFF\xD8\xFF\xE1" + struct.pack(">H", len(app1) + 2) + app1
    save(name, out + b"\0" * (total - len(out)))


exif_raw("kodak_dc50.kdc", "Eastman Kodak Company", "Kodak DC50 ZOOM", 40000)

# ---- Nucore ----

def nucore(name, magic, width, height, offset=0, resolution=2834, data=None):
    out = bytearray(64)
    out[0:2] = magic
    struct.pack_into("<IIII", out, 10, offset, 40, width, height)
    struct.pack_into("<II", out, 38, resolution, resolution)
    save(name, bytes(out) + (filler(8192) if data is None else data))


nucore("nucore_bmq.bmq", b"BM", 2597, 1950, offset=5000)
nucore("nucore_br.raw", b"BR", 640, 480, offset=64)
nucore("plain.bmp", b"BM", 640, 480, offset=64, resolution=3780)

# ---- Contax, Fuji, Phase One, Rollei, Foveon ----

save("contax.raw", b"\0" * 25 + b"ARECOYK" + filler(8192))


def fuji(name, model, data=None):
    t = tiff([(271, 2, 9, text("FUJIFILM")), (272, 2, len(model) + 1, text(model))], order=">")
    out = bytearray(b"FUJIFILMCCD-RAW 0201FF383501".ljust(128, b"\0"))
    jpeg_at = 256
    struct.pack_into(">I", out, 84, jpeg_at)
    out = out.ljust(jpeg_at + 12, b"\0") + t
    data_at = (len(out) + 255) & ~255
    struct.pack_into(">I", out, 100, data_at)
    save(name, bytes(out.ljust(data_at, b"\0")) + (filler(16384) if data is None else data))


fuji("fuji_s5000.raf", "FinePix S5000")


def phase_one(name, height, width, data=None):
    out = bytearray(b"MMMMRawT".ljust(200, b"\0"))
    struct.pack_into(">I", out, 8, 0)
    struct.pack_into(">I", out, 148, width)
    struct.pack_into(">I", out, 164, height)
    save(name, bytes(out) + (filler(8192) if data is None else data))


phase_one("phase_one_lightphase.tif", 2060, 3100)


def rollei(name, eohd=True, data=None):
    lines = ["DSC-Image", "HDR=4096", "X  =1316", "Y  =1040", "TX =128", "TY =96"]
    if eohd:
        lines.append("EOHD")
    out = b"".join(l.encode().ljust(128, b"\0") for l in lines)
    if data is not None:
        out = out.ljust(4096 + 128 * 96 * 2, b"\0") + data
    elif eohd:
        out += filler(4096 + 128 * 96 * 2 + 4096 - len(out))
    save(name, out)


rollei("rollei.rdc")
rollei("rollei_no_end.rdc", eohd=False)


def foveon(name, width, height, model="SIGMA SD10"):
    out = bytearray(1024)
    out[0:4] = b"FOVb"
    struct.pack_into("<II", out, 248, width, height)
    n = 600
    struct.pack_into("<I", out, n + 8, 2)
    texts = "CAMMANUF\0SIGMA\0CAMMODEL\0" + model + "\0TIME\0123\0"
    start = n + 16 + 24
    enc = texts.encode("utf-16-le")
    out[start:start + len(enc)] = enc
    directory = len(out)
    out += struct.pack("<II", 0x464D4143, n) + b"\0" * 8
    out += struct.pack("<I", directory)
    save(name, bytes(out))


foveon("sigma_sd10.x3f", 2304, 1531)
# The text block's length points past the stream.
broken = bytearray(open(os.path.join(OUT, "sigma_sd10.x3f"), "rb").read())
struct.pack_into("<I", broken, 608, 0x7FFFFFF0)
save("sigma_broken.x3f", broken)

# ---- Headerless, known by size ----

rng = np.random.default_rng(7)


def sized(name, size, fill=0, tail=None, noise=False):
    if noise:
        data = bytearray(rng.integers(1, 255, size, dtype=np.uint8).tobytes())
    else:
        data = bytearray([fill]) * size
    if tail is not None:
        data[-len(tail):] = tail
    save(name, data)


sized("dc20_small.raw", 62464)
sized("dc20_large.raw", 124928)
sized("e950.raw", 2465792)
sized("e990.raw", 4771840)              # zeros: the E990's signature
sized("e995.raw", 4771840, noise=True)  # no signature: an E995
sized("e2100.raw", 2940928, fill=0xFF)  # the E2100's bit pattern
sized("e2500.raw", 2940928)
sized("e4300.raw", 5869568)
sized("z2.raw", 5869568, tail=b"\1" * 424)  # non-zero tail: Minolta DiMAGE Z2
sized("e4500.raw", 5865472)
sized("pccam600.raw", 787456)
sized("exp600.raw", 9313536)
sized("unlisted.raw", 787457)
psd = bytearray(b"8BPS" + struct.pack(">HIHHIIHH", 1, 0, 0, 1, 2000, 1500, 16, 1))
sized("sinar.raw", 12582980, tail=None)
path = os.path.join(OUT, "sinar.raw")
with open(path, "r+b") as f:
    f.write(psd)

# ---- Headers of known cameras followed by 16 bytes that are no sensor data (a file cut after its
# ---- header): the cameras' sizes lie below the floor under which a picture reads as far as its
# ---- data go, but these data cannot reach the end of the first row. Names start "stub_".

STUB = bytes((i * 73 + 41) & 255 for i in range(16))


def lossless_head(lines, columns, components=2):
    """Lossless JPEG headers up to the scan's data: one code table, a 12-bit frame."""
    dht = bytes([0]) + bytes([1] + [0] * 15) + bytes([0])
    sof = struct.pack(">BHHB", 12, lines, columns, components)
    sof += b"".join(bytes([c + 1, 0x11, 0]) for c in range(components))
    sos = bytes([components]) + b"".join(bytes([c + 1, 0]) for c in range(components)) + bytes([1, 0, 0])
    seg = lambda marker, body: b"\xFF" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body
    return b"\xFF\xD8" + seg(0xC4, dht) + seg(0xC3, sof) + seg(0xDA, sos)


# A Canon raw file as cut after its first directory: the directory declares 8500 x 8500 (old
# JPEG, colour filter array), the camera table gives the sensor its size; the strip holds no
# lossless JPEG, or one whose scan stops after 16 bytes.
def canon_cr2(name, after):
    tiff_file(name, [(256, 4, 1, 8500), (257, 4, 1, 8500), (258, 3, 1, 16), (259, 3, 1, 6), (262, 3, 1, 32803),
                     (271, 2, 6, text("Canon")), (272, 2, 14, text("Canon EOS 20D")), (273, 4, 1, "DATA"),
                     (279, 4, 1, len(after))], after=after)


canon_cr2("stub_canon_20d.cr2", STUB)
canon_cr2("stub_canon_20d_scan.cr2", lossless_head(2360, 1798) + STUB)
# The PowerShot 600's packed data follow the CIFF header, where the heap stands.
ciff_file("stub_canon_ps600.crw", "Canon PowerShot 600")
nikon("stub_nikon_d100.nef", True, data=STUB)
for model in ("FinePix S5000", "FinePix S7000", "FinePix F700", "FinePixS2Pro"):
    fuji("stub_fuji_" + model.split()[-1].lower().replace("finepix", "") + ".raf", model, data=STUB)
tiff_file("stub_sony_f828.srf", [(271, 2, 5, text("SONY")), (272, 2, 9, text("DSC-F828"))], after=STUB)
tiff_file("stub_leaf.mos", [(256, 4, 1, 4000), (257, 4, 1, 3000), (272, 2, 9, text("Aptus 75")),
                            (324, 4, 1, "DATA")], after=STUB)
olympus("stub_olympus_e10.orf", data=STUB)
mrw("stub_minolta_a1.mrw", "DiMAGE A1", data=STUB)
kodak("stub_kodak_dcs460a.kdc", "DCS460A", 3060, 2036, 1, data=STUB)
kodak("stub_kodak_lossless.kdc", "DCS Pro 14n", 3000, 2000, 7, data=STUB)
phase_one("stub_phase_one.tif", 2060, 3100, data=STUB)
rollei("stub_rollei.rdc", data=STUB)
nucore("stub_nucore.raw", b"BR", 3000, 2000, offset=64, data=STUB)

# The same Leaf back's header with data for 40 of its 480 rows, and for less than one row.
ramp = b"".join(struct.pack(">H", 1000 + 40 * (i % 640) + 20 * (i // 640)) for i in range(640 * 40))
for name, data in (("leaf_cut.tif", ramp), ("leaf_cut_in_first_row.tif", ramp[:1200])):
    tiff_file(name, [(256, 4, 1, 640), (257, 4, 1, 480), (324, 4, 1, "DATA")], after=data)

# ---- Whole files for the reader: a Leaf-style 16-bit big-endian mosaic in one tile, with and
# ---- without a small RGB preview as the first image.
import tifffile  # noqa: E402

yy, xx = np.mgrid[0:48, 0:64]
mosaic = (1000 + 300 * xx + 200 * yy + 4000 * ((xx + yy) & 1)).astype(">u2")
preview = np.zeros((30, 40, 3), np.uint8)
preview[..., 0] = 200
preview[..., 1] = np.arange(40, dtype=np.uint8)[None, :] * 5
preview[..., 2] = 60
with tifffile.TiffWriter(os.path.join(OUT, "leaf_preview.tif"), byteorder=">") as w:
    w.write(preview, photometric="rgb")
    w.write(mosaic, tile=(48, 64), photometric="minisblack")
with tifffile.TiffWriter(os.path.join(OUT, "leaf_plain.tif"), byteorder=">") as w:
    w.write(mosaic, tile=(48, 64), photometric="minisblack")
