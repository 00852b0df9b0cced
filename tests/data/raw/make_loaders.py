#!/usr/bin/python3
"""Writes one small file per camera raw sensor layout into OUTDIR, each encoded from known samples.

For a case NAME it writes:
  NAME.raw     the stream the loader reads (its data at data_offset)
  NAME.txt     key=value lines: the loader and the record fields it needs, plus black= when the
               loader sets a black level (expected value)
  NAME.expect  height x width little-endian 16-bit values: what the loader must store at each
               image site (0 where nothing is stored)

The encoders here are written from the layouts' descriptions, independently of the decoders.
"""
import os
import random
import struct
import sys


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def le16(v):
    return struct.pack("<H", v & 0xFFFF)


class BitWriter:
    """MSB-first bit packing."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc = 0
                self.n = 0

    def flush(self, stuff=False):
        if self.n:
            self.put(0, 8 - self.n)
        data = bytes(self.out)
        if stuff:
            data = data.replace(b"\xff", b"\xff\x00")
        return data


def write_case(outdir, name, data, fields, expect, height, width):
    with open(os.path.join(outdir, name + ".raw"), "wb") as f:
        f.write(data)
    lines = ["height=%d" % height, "width=%d" % width]
    for k, v in fields.items():
        lines.append("%s=%s" % (k, v))
    with open(os.path.join(outdir, name + ".txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(outdir, name + ".expect"), "wb") as f:
        for r in range(height):
            for c in range(width):
                f.write(le16(expect[r][c]))


def grid(rng, h, w, bits):
    return [[rng.randrange(1 << bits) for _ in range(w)] for _ in range(h)]


def smooth_grid(rng, h, w, bits):
    """Samples whose neighbours of one colour differ little, as difference coders expect."""
    top = (1 << bits) - 1
    g = []
    for r in range(h):
        row = []
        for c in range(w):
            base = 300 + 40 * (r % 2) + 60 * (c % 2) + 3 * r + 2 * c
            row.append(max(0, min(top, base + rng.randrange(-20, 21))))
        g.append(row)
    return g


# ---- Packed and plain layouts


def packed_12bit(outdir, rng):
    h, w, sw = 5, 10, 17  # 15 bytes of samples and 2 of padding per row
    s = grid(rng, h, w, 12)
    bw = BitWriter()
    for r in range(h):
        for c in range(w):
            bw.put(s[r][c], 12)
        for _ in range(sw - w * 3 // 2):
            bw.put(0xA5, 8)
    data = bw.flush() + b"\0" * 8
    write_case(outdir, "packed_12bit", data, {"loader": "packed_12bit_load_raw", "sensor_width": sw},
               [[v << 2 for v in row] for row in s], h, w)


def nikon_12bit(outdir, rng):
    # An E-series model below 5000: even rows at the start, odd rows from half the file.
    h, w = 6, 8
    s = grid(rng, h, w, 12)
    even = BitWriter()
    for r in range(0, h, 2):
        for c in range(w):
            even.put(s[r][c], 12)
    odd = BitWriter()
    for r in range(1, h, 2):
        for c in range(w):
            odd.put(s[r][c], 12)
    first, second = even.flush(), odd.flush() + b"\0" * 8
    half = max(len(first), len(second)) + 16
    data = first + b"\0" * (half - len(first)) + second + b"\0" * (half - len(second))
    write_case(outdir, "nikon_12bit_e", data,
               {"loader": "nikon_12bit_load_raw", "model": "E4300", "sensor_width": w},
               [[v << 2 for v in row] for row in s], h, w)
    # Compression 34713: a padding byte after every tenth sample, a left margin of 2.
    h, sw, ml = 3, 23, 2
    w = 20
    s = grid(rng, h, sw, 12)
    bw = BitWriter()
    for r in range(h):
        for c in range(sw):
            bw.put(s[r][c], 12)
            if c % 10 == 9:
                bw.put(0xEE, 8)
    exp = [[s[r][c + ml] << 2 for c in range(w)] for r in range(h)]
    write_case(outdir, "nikon_12bit_padded", bw.flush() + b"\0" * 8,
               {"loader": "nikon_12bit_load_raw", "model": "D100", "sensor_width": sw, "margin_left": ml,
                "tiff_compression": 34713}, exp, h, w)


def nikon_10bit(outdir, rng):
    h, w = 5, 8  # row order 0, 2, 4, 1, 3
    s = grid(rng, h, w, 10)
    bw = BitWriter()
    for i in range(h):
        r = (2 * i) % h
        for c in range(w):
            bw.put(s[r][c], 10)
        for _ in range(28):
            bw.put(0x5A, 8)
    write_case(outdir, "nikon_10bit", bw.flush() + b"\0" * 8, {"loader": "nikon_10bit_load_raw"},
               [[v << 4 for v in row] for row in s], h, w)


def eight_bit(outdir, rng):
    h, w, sw = 4, 6, 9
    s = grid(rng, h, sw, 8)
    data = bytes(v for row in s for v in row)
    write_case(outdir, "eight_bit", data, {"loader": "eight_bit_load_raw", "sensor_width": sw},
               [[s[r][c] << 6 for c in range(w)] for r in range(h)], h, w)


def casio_10bit(outdir, rng):
    h, w = 3, 12
    s = grid(rng, h, 2576, 10)
    data = bytearray()
    for r in range(h):
        bw = BitWriter()
        for c in range(2576):
            bw.put(s[r][c], 10)
        row = bw.flush()
        data += row + b"\x77" * (3232 - len(row))
    write_case(outdir, "casio_10bit", bytes(data), {"loader": "casio_10bit_load_raw"},
               [[s[r][c] << 4 for c in range(w)] for r in range(h)], h, w)


def canon_10bit_block(outdir, rng):
    h, w = 5, 890
    s = grid(rng, h, 896, 10)
    data = bytearray()
    for r in range(h):
        for g in range(112):
            v = s[r][g * 8:g * 8 + 8]
            b1 = (v[0] & 3) << 6 | (v[1] & 3) << 4 | (v[2] & 3) << 2 | (v[3] & 3)
            b9 = (v[4] & 3) | (v[5] & 3) << 2 | (v[6] & 3) << 4 | (v[7] & 3) << 6
            data += bytes([v[0] >> 2, b1, v[1] >> 2, v[2] >> 2, v[3] >> 2,
                           v[4] >> 2, v[5] >> 2, v[6] >> 2, v[7] >> 2, b9])
    # File row i holds image row 0, 2, 4, then 1, 3.
    order = [0, 2, 4, 1, 3]
    exp = [[0] * w for _ in range(h)]
    black = 0
    for i, r in enumerate(order):
        for c in range(896):
            if c < w:
                exp[r][c] = s[i][c] << 4
            else:
                black += s[i][c]
    write_case(outdir, "canon_10bit_block", bytes(data),
               {"loader": "canon_10bit_block_load_raw", "black": (black << 4) // (h * (896 - w))}, exp, h, w)


def canon_10bit_packed(outdir, rng):
    h, w, sw = 3, 12, 16
    s = grid(rng, h, sw, 10)
    data = bytearray()
    for r in range(h):
        for g in range(sw // 8):
            v = s[r][g * 8:g * 8 + 8]
            # The bit stream v0..v7 (10 bits each, MSB first) in bytes whose pairs are swapped.
            bw = BitWriter()
            for x in v:
                bw.put(x, 10)
            b = bw.flush()
            data += bytes([b[1], b[0], b[3], b[2], b[5], b[4], b[7], b[6], b[9], b[8]])
    black = sum(s[r][c] for r in range(h) for c in range(w, sw))
    write_case(outdir, "canon_10bit_packed", bytes(data),
               {"loader": "canon_10bit_packed_load_raw", "sensor_width": sw,
                "black": (black << 4) // ((sw - w) * h)},
               [[s[r][c] << 4 for c in range(w)] for r in range(h)], h, w)


def nikon_shuffled(outdir, rng):
    h, w = 5, 16  # 24 bytes per row; rows 0, 2, 4, then 424 bytes, then 1, 3
    s = grid(rng, h, w, 12)

    def row_bytes(v):
        out = bytearray()
        for g in range(0, len(v), 8):
            p = v[g:g + 8]
            b = [0] * 12
            b[3] = p[0] >> 4
            b[2] = (p[0] & 15) << 4 | (p[1] >> 8)
            b[1] = p[1] & 0xFF
            b[0] = p[2] >> 4
            b[7] = (p[2] & 15) << 4 | (p[3] >> 8)
            b[6] = p[3] & 0xFF
            b[5] = p[4] >> 4
            b[4] = (p[4] & 15) << 4 | (p[5] >> 8)
            b[11] = p[5] & 0xFF
            b[10] = p[6] >> 4
            b[9] = (p[6] & 15) << 4 | (p[7] >> 8)
            b[8] = p[7] & 0xFF
            out += bytes(b)
        return out

    data = bytearray()
    for r in range(0, h, 2):
        data += row_bytes(s[r])
    data += b"\x33" * 424
    for r in range(1, h, 2):
        data += row_bytes(s[r])
    write_case(outdir, "nikon_shuffled", bytes(data), {"loader": "nikon_shuffled_12bit_load_raw"},
               [[v << 2 for v in row] for row in s], h, w)


def olympus_interlaced(outdir, rng):
    h, w, offset = 4, 8, 100
    s = grid(rng, h, w, 12)
    even, odd = BitWriter(), BitWriter()
    for r in range(h):
        for c in range(w):
            (even if r % 2 == 0 else odd).put(s[r][c], 12)
    a, b = even.flush(), odd.flush()
    data = b"\x11" * offset + a + b"\0" * (2048 - len(a)) + b + b"\0" * 8
    write_case(outdir, "olympus_interlaced", data,
               {"loader": "olympus_interlaced_load_raw", "data_offset": offset},
               [[v << 2 for v in row] for row in s], h, w)


def unpacked(outdir, rng):
    h, w, sw = 3, 5, 7
    for name, big, shift in (("unpacked_be0", 1, 0), ("unpacked_be_left4", 1, -4), ("unpacked_le2", 0, 2)):
        bits = 16 if shift == 0 else (12 if shift < 0 else 14)
        s = grid(rng, h, sw, bits)
        pack = be16 if big else le16
        data = b"".join(pack(v) for row in s for v in row)
        exp = [[((s[r][c] << 8) >> (shift + 8)) & 0xFFFF if shift >= 0 else (s[r][c] << -shift) & 0xFFFF
                for c in range(w)] for r in range(h)]
        write_case(outdir, name, data,
                   {"loader": "unpacked_load_raw", "sensor_width": sw, "big_endian": big, "shift": shift},
                   exp, h, w)


def nucore(outdir, rng):
    h, w = 3, 6
    s = grid(rng, h, w, 14)
    data = b"".join(le16(v) for row in s for v in row)
    write_case(outdir, "nucore", data, {"loader": "nucore_load_raw", "model": "RAW"},
               [[(v << 2) & 0xFFFF for v in row] for row in s], h, w)


def rollei(outdir, rng):
    # 10-byte groups: five big-endian words whose top 6 bits of each high byte gather into an
    # accumulator that gives three more 10-bit samples, stored from a second index.
    sh, sw = 4, 8
    n0 = sw * sh * 5 // 8
    total = sw * sh
    vals = {}
    data = bytearray()
    m, n, a = 0, n0, 0
    while m < n0:
        g = bytes(rng.randrange(256) for _ in range(10))
        data += g
        for i in range(0, 10, 2):
            vals[m] = g[i] << 8 | g[i + 1]
            a = ((g[i] >> 2) | (a << 6)) & 0xFFFFFFFF
            m += 1
        for i in range(10, 16, 2):
            vals[n] = a >> ((14 - i) * 5)
            n += 1
    h, w = sh, sw
    exp = [[0] * w for _ in range(h)]
    for p, v in vals.items():
        if p < total:
            exp[p // sw][p % sw] = (v & 0x3FF) << 4
    write_case(outdir, "rollei_10bit", bytes(data),
               {"loader": "rollei_10bit_load_raw", "sensor_width": sw, "sensor_height": sh}, exp, h, w)


def phase_one(outdir, rng):
    # At the data offset: 8 bytes, a length n, then after n + 296 more bytes the two keys; the rows
    # begin 12 bytes after the data offset (top margin included), so n puts the keys behind them.
    h, w, sw, mt, ml = 3, 6, 9, 1, 2
    akey, bkey = 0x1234, 0xBEEF
    s = grid(rng, h + mt, sw, 16)
    rows = bytearray()
    for r in range(h + mt):
        for c in range(0, sw - 1, 2):
            s0, s1 = s[r][c], s[r][c + 1]
            p = (s1 & 0xAAAA) | (s0 & 0x5555)
            q = (s0 & 0xAAAA) | (s1 & 0x5555)
            rows += be16(p ^ akey) + be16(q ^ bkey)
        rows += be16(s[r][sw - 1])
    n = len(rows) + 4
    data = bytearray(b"\x5a" * 8) + struct.pack(">I", n) + rows
    keys_at = 12 + n + 296
    data += b"\0" * (keys_at - len(data)) + be16(akey) + be16(bkey)
    exp = [[s[r + mt][c + ml] for c in range(w)] for r in range(h)]
    write_case(outdir, "phase_one_keyed", bytes(data),
               {"loader": "phase_one_keyed_load_raw", "sensor_width": sw, "margin_top": mt, "margin_left": ml,
                "byte_order": 0x4D4D}, exp, h, w)


def ixpress(outdir, rng):
    h, w = 3, 5
    s = grid(rng, h, 4090, 16)
    data = bytearray(b"\x44" * 49384)
    for r in range(h - 1, -1, -1):
        data += b"".join(le16(v) for v in s[r])
    exp = [[s[r][w - 1 - c] for c in range(w)] for r in range(h)]
    write_case(outdir, "ixpress_reversed", bytes(data), {"loader": "ixpress_reversed_load_raw"}, exp, h, w)


def dc120_shuffle(outdir, rng):
    h, w = 4, 848
    s = grid(rng, h, w, 8)
    mul, add = (162, 192, 187, 92), (0, 636, 424, 212)
    data = bytearray()
    for r in range(h):
        shift = r * mul[r & 3] + add[r & 3]
        row = [0] * 848
        for c in range(848):
            row[(shift + c) % 848] = s[r][c]
        data += bytes(row)
    write_case(outdir, "kodak_dc120_shuffle", bytes(data), {"loader": "kodak_dc120_shuffle_load_raw"},
               [[v << 6 for v in row] for row in s], h, w)


def kodak_easy(outdir, rng):
    # A KODAK file whose directory at 12 points at a tone curve (tag 2317); the curve is shorter
    # than 4096 entries, so its last value repeats.
    h, w, sw, ml = 3, 5, 8, 1
    curve = [min(65535, 3 * i + 7) for i in range(200)]
    ifd = be16(1) + be16(2317) + be16(3) + struct.pack(">I", len(curve)) + struct.pack(">I", 64)
    head = bytearray(b"MM\0\x2a" + struct.pack(">I", 12) + b"\0" * 4) + ifd
    head += b"\0" * (64 - len(head))
    head += b"".join(be16(v) for v in curve)
    offset = len(head)
    s = grid(rng, h, sw, 8)
    data = bytes(head) + bytes(v for row in s for v in row)
    full = curve + [curve[-1]] * (4096 - len(curve))
    exp = [[full[s[r][c + ml]] << 2 for c in range(w)] for r in range(h)]
    black = sum(full[s[r][c]] for r in range(h) for c in range(sw) if not (0 <= c - ml < w))
    write_case(outdir, "kodak_easy_curve", data,
               {"loader": "kodak_easy_load_raw", "make": "KODAK", "model": "DCS460", "sensor_width": sw,
                "margin_left": ml, "data_offset": offset, "byte_order": 0x4D4D, "tone_curve_offset": 1,
                "black": black * 4 // ((sw - w) * h), "white": full[4095] << 2}, exp, h, w)


# ---- Difference-coded layouts


def canonical_codes(counts, symbols):
    """JPEG-style canonical codes: symbol -> (code, length)."""
    codes = {}
    code, k = 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            if k < len(symbols):
                codes.setdefault(symbols[k], (code, length))
            k += 1
            code += 1
        code <<= 1
    return codes


def encode_diff(bw, codes, d):
    """A difference as its length's code and then its bits (negative values one's complement)."""
    length = 0 if d == 0 else abs(d).bit_length()
    code, n = codes[length]
    bw.put(code, n)
    if length:
        bw.put(d if d > 0 else d + (1 << length) - 1, length)


NIKON_COUNTS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0]
NIKON_SYMBOLS = [5, 4, 3, 6, 2, 7, 1, 0, 8, 9, 11, 10, 12]


def nikon_compressed(outdir, rng):
    h, w, sw, ml = 4, 10, 12, 1
    s = smooth_grid(rng, h, sw, 12)
    codes = canonical_codes(NIKON_COUNTS, NIKON_SYMBOLS)
    vpred0 = [256, 300, 280, 260]
    curve = [(i * 5) // 2 for i in range(1000)]  # a curve of 1000 entries; larger values clamp to its end
    head = b"\0" * 16
    curve_at = len(head)
    head += b"".join(be16(v) for v in vpred0) + be16(len(curve)) + b"".join(be16(v) for v in curve)
    offset = len(head)
    vpred = list(vpred0)
    bw = BitWriter()
    for r in range(h):
        hpred = [0, 0]
        for c in range(sw):
            if c < 2:
                i = 2 * (r & 1) + c
                d = s[r][c] - vpred[i]
                vpred[i] = s[r][c]
                hpred[c] = s[r][c]
            else:
                d = s[r][c] - hpred[c & 1]
                hpred[c & 1] = s[r][c]
            encode_diff(bw, codes, d)
    data = head + bw.flush() + b"\0" * 8
    exp = [[curve[min(s[r][c + ml], len(curve) - 1)] << 2 for c in range(w)] for r in range(h)]
    write_case(outdir, "nikon_compressed", data,
               {"loader": "nikon_compressed_load_raw", "sensor_width": sw, "margin_left": ml,
                "data_offset": offset, "tone_curve_offset": curve_at, "byte_order": 0x4D4D}, exp, h, w)


def lossless_jpeg(samples, lines, columns, comps, precision=12):
    """A lossless JPEG (SOF3, predictor 1) of lines x columns x comps interleaved samples, one
    Huffman table per component."""
    counts = [0, 1, 3, 3, 2, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0]
    symbols = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16][:sum(counts)]
    codes = canonical_codes(counts, symbols)
    out = bytearray(b"\xff\xd8")
    dht = bytearray()
    for t in range(comps):
        dht += bytes([t]) + bytes(counts) + bytes(symbols)
    out += b"\xff\xc4" + be16(len(dht) + 2) + dht
    sof = bytes([precision]) + be16(lines) + be16(columns) + bytes([comps])
    for c in range(comps):
        sof += bytes([c + 1, 0x11, 0])
    out += b"\xff\xc3" + be16(len(sof) + 2) + sof
    sos = bytes([comps])
    for c in range(comps):
        sos += bytes([c + 1, c << 4])
    sos += bytes([1, 0, 0])
    out += b"\xff\xda" + be16(len(sos) + 2) + sos
    bw = BitWriter()
    stride = columns * comps
    for y in range(lines):
        for x in range(columns):
            for c in range(comps):
                v = samples[y * stride + x * comps + c]
                if y == 0 and x == 0:
                    pred = 1 << (precision - 1)
                elif x == 0:
                    pred = samples[(y - 1) * stride + c]
                else:
                    pred = samples[y * stride + (x - 1) * comps + c]
                d = v - pred
                encode_diff(bw, codes, d)
    out += bw.flush(stuff=True) + b"\xff\xd9"
    return bytes(out)


def huffman_diff(outdir, rng):
    # Two components of 4 columns on 5 lines fill a sensor of 8 x 5 sites, margins 1 and 2.
    sh, sw, mt, ml = 5, 8, 1, 2
    h, w = 4, 5
    s = smooth_grid(rng, sh, sw, 12)
    flat = [v for row in s for v in row]
    data = lossless_jpeg(flat, sh, sw // 2, 2)
    exp = [[s[r + mt][c + ml] << 2 for c in range(w)] for r in range(h)]
    black = sum(s[r][c] for r in range(sh) for c in range(sw) if r - mt < h and not (c - ml < w))
    write_case(outdir, "huffman_diff", data,
               {"loader": "huffman_diff_load_raw", "make": "Canon", "sensor_width": sw, "sensor_height": sh,
                "margin_top": mt, "margin_left": ml, "black": black * 4 // ((sw - w) * h)}, exp, h, w)


def kodak_nibble(outdir, rng):
    # Two rows of 12 samples: row 0 difference-coded, row 1 a raw block (a length above 12).
    h, w = 2, 12
    s = smooth_grid(rng, h, w, 12)
    data = bytearray()
    # Row 0: lengths, then the little-endian-pair bit buffer delivered from the low end.
    pred = [0, 0]
    diffs, lens = [], []
    for c in range(w):
        d = s[0][c] - pred[c & 1]
        pred[c & 1] = s[0][c]
        length = 0 if d == 0 else abs(d).bit_length()
        diffs.append(d)
        lens.append(length)
    for i in range(0, w, 2):
        data.append(lens[i] | lens[i + 1] << 4)
    acc, n = 0, 0
    words = bytearray()
    # len mod 8 = 4: the first 16 bits come as two plain bytes, high first.
    first16 = True
    bitstream = []
    for d, length in zip(diffs, lens):
        v = d if d >= 0 else d + (1 << length) - 1
        bitstream.append((v, length))
    # Build the low-first buffer: the first 16 bits, then 32-bit groups.
    pos = 0
    for v, length in bitstream:
        acc |= v << pos
        pos += length
    total_bits = pos
    head16 = acc & 0xFFFF
    rest = acc >> 16
    words += bytes([head16 >> 8, head16 & 0xFF])
    left = max(0, total_bits - 16)
    while left > 0:
        g = rest & 0xFFFFFFFF
        rest >>= 32
        left -= 32
        b0, b1, b2, b3 = (g >> 8) & 0xFF, g & 0xFF, (g >> 24) & 0xFF, (g >> 16) & 0xFF
        words += bytes([b0, b1, b2, b3])
    del first16, n
    data += words
    # Row 1: one length byte with a nibble of 13 makes the block raw; the words start at the
    # block's beginning again.
    w6 = []
    v = s[1]
    for k in range(w // 8 + 1):
        blk = v[k * 8:k * 8 + 8]
        if len(blk) < 8:
            blk = blk + [0] * (8 - len(blk))
        ws = [blk[2], blk[3], blk[4], blk[5], blk[6], blk[7]]
        ws[0] |= ((blk[0] >> 8) & 15) << 12
        ws[2] |= ((blk[0] >> 4) & 15) << 12
        ws[4] |= (blk[0] & 15) << 12
        ws[1] |= ((blk[1] >> 8) & 15) << 12
        ws[3] |= ((blk[1] >> 4) & 15) << 12
        ws[5] |= (blk[1] & 15) << 12
        w6 += ws
    row1 = b"".join(be16(x) for x in w6)
    # The raw marker nibble sits in the first length byte, which is also the first byte of the
    # raw words: give word 0 a low nibble of 13 or more in its first byte.
    if (row1[0] & 15) <= 12:
        # Force it: sample 0's top nibble becomes 13..15 and the expected value follows.
        hi = 13 + (s[1][0] >> 8) % 3
        s[1][0] = (hi << 8) | (s[1][0] & 0xFF)
        blk0 = s[1][0]
        w6[0] = (w6[0] & 0x0FFF) | (((blk0 >> 8) & 15) << 12)
        w6[2] = (w6[2] & 0x0FFF) | (((blk0 >> 4) & 15) << 12)
        w6[4] = (w6[4] & 0x0FFF) | ((blk0 & 15) << 12)
        row1 = b"".join(be16(x) for x in w6)
    data += row1 + b"\0" * 16
    curve = list(range(4096))
    exp = [[curve[min(max(s[r][c], 0), 4095)] << 2 for c in range(w)] for r in range(h)]
    write_case(outdir, "kodak_nibble", bytes(data), {"loader": "kodak_nibble_load_raw", "make": "Kodak"},
               exp, h, w)


def nibble_coded(diffs):
    """The nibble-length coding of compression 65000: the lengths two to a byte (low nibble
    first), then the bits delivered from the low end: 16 bits as two bytes (high first) when the
    count of lengths leaves 4 over 8, then 32-bit groups of two byte-swapped words."""
    lens = [0 if d == 0 else abs(d).bit_length() for d in diffs]
    out = bytearray()
    for i in range(0, len(lens), 2):
        out.append(lens[i] | (lens[i + 1] << 4 if i + 1 < len(lens) else 0))
    acc, pos = 0, 0
    for d, n in zip(diffs, lens):
        acc |= (d if d >= 0 else d + (1 << n) - 1) << pos
        pos += n
    if len(lens) % 8 == 4:
        out += bytes([(acc >> 8) & 0xFF, acc & 0xFF])
        acc >>= 16
        pos -= 16
    while pos > 0:
        g = acc & 0xFFFFFFFF
        acc >>= 32
        pos -= 32
        out += bytes([(g >> 8) & 0xFF, g & 0xFF, (g >> 24) & 0xFF, (g >> 16) & 0xFF])
    return bytes(out)


def kodak_ycc(outdir, rng):
    # Two row pairs of two column pairs: per pair six differences (four luma, two chroma).
    h, w = 4, 4
    y = [[rng.randrange(200, 3000) for _ in range(w)] for _ in range(h)]
    cb = [[rng.randrange(-100, 100) for _ in range(w // 2)] for _ in range(h // 2)]
    cr = [[rng.randrange(-100, 100) for _ in range(w // 2)] for _ in range(h // 2)]
    data = bytearray()
    for r in range(0, h, 2):
        diffs = []
        y01 = y11 = pcb = pcr = 0
        for c in range(0, w, 2):
            diffs += [y[r][c] - y01, y[r][c + 1] - y[r][c], y[r + 1][c] - y11, y[r + 1][c + 1] - y[r + 1][c],
                      cb[r // 2][c // 2] - pcb, cr[r // 2][c // 2] - pcr]
            y01, y11 = y[r][c + 1], y[r + 1][c + 1]
            pcb, pcr = cb[r // 2][c // 2], cr[r // 2][c // 2]
        data += nibble_coded(diffs)
    data += b"\0" * 16
    # Pattern 0: every site is colour 0, which carries the luma plus red difference.
    exp = [[min(4095, y[r][c] + cr[r // 2][c // 2]) << 2 for c in range(w)] for r in range(h)]
    write_case(outdir, "kodak_ycc", bytes(data), {"loader": "kodak_ycc_load_raw", "make": "Kodak", "filter": 0},
               exp, h, w)


CANON_FIRST0 = [0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 3, 5, 6, 2, 7, 1, 8, 9, 0, 10, 11, 255]


def canon_compressed(outdir, rng):
    # One band of 8 rows x 16 samples with 2 low bits each, coded with first table 0 and a
    # second table of our own: all 5-bit codes for the end of a block, zero or one skipped value
    # before a difference of 1..11 bits, and 0xFF (skip one value).
    sh, sw, h, w, ml = 8, 16, 8, 14, 1
    second_symbols = [0x00] + [l for l in range(1, 12)] + [0x10 | l for l in range(1, 12)] + [0xFF]
    second = [0, 0, 0, 0, len(second_symbols)] + [0] * 11 + second_symbols
    first_codes = canonical_codes(CANON_FIRST0[:16], CANON_FIRST0[16:])
    second_codes = canonical_codes(second[:16], second[16:])
    final = [[rng.randrange(1024) for _ in range(sw)] for _ in range(sh)]
    final[2][3] = final[2][5] = final[2][1] = 0  # equal neighbours give zero differences
    final[3][0:16] = [final[3][0]] * 16
    high = [v >> 2 for row in final for v in row]
    bw = BitWriter()
    base = [512, 512]
    carry = 0
    pnum = 0
    for b in range(sh * sw // 64):
        diffs = []
        for i in range(64):
            if pnum % sw == 0:
                base = [512, 512]
            pnum += 1
            v = high[b * 64 + i]
            diffs.append(v - base[i & 1])
            base[i & 1] = v
        coded = list(diffs)
        coded[0] = diffs[0] - carry
        carry = diffs[0]

        def put(codes, sym, d=None):
            code, n = codes[sym]
            bw.put(code, n)
            if d is not None and sym & 15:
                length = sym & 15
                bw.put(d if d > 0 else d + (1 << length) - 1, length)

        d0 = coded[0]
        put(first_codes, 0 if d0 == 0 else abs(d0).bit_length(), d0)
        i = 1
        while i < 64:
            if all(x == 0 for x in coded[i:]):
                put(second_codes, 0x00)
                break
            d = coded[i]
            if d != 0:
                put(second_codes, abs(d).bit_length(), d)
                i += 1
            elif i + 1 < 64 and coded[i + 1] != 0:
                put(second_codes, 0x10 | abs(coded[i + 1]).bit_length(), coded[i + 1])
                i += 2
            else:
                put(second_codes, 0xFF)
                i += 1
    coded_bytes = bw.flush(stuff=True)
    data = bytearray(b"\0" * 540)
    # The low bits of the band: each byte holds four samples' low bits, the first in bits 0-1.
    lowbits = bytearray()
    flat = [v for row in final for v in row]
    for k in range(0, len(flat), 4):
        lowbits.append(sum((flat[k + j] & 3) << (2 * j) for j in range(4)))
    data[26:26 + len(lowbits)] = lowbits
    data += b"\xff\x01"  # a byte 0xFF followed by a non-zero byte: low bits present
    data += b"\0" * (540 + sh * sw // 4 - len(data))
    data += coded_bytes + b"\0" * 16
    black = sum(final[r][c] for r in range(h) for c in range(sw) if not (0 <= c - ml < w))
    exp = [[final[r][c + ml] << 2 for c in range(w)] for r in range(h)]
    write_case(outdir, "canon_compressed", bytes(data),
               {"loader": "canon_compressed_load_raw", "sensor_width": sw, "sensor_height": sh, "margin_left": ml,
                "first_table": bytes(CANON_FIRST0).hex(), "second_table": bytes(second).hex(),
                "black": (black << 2) // ((sw - w) * h)}, exp, h, w)


def sony_pad(key):
    pad = [0] * 128
    for p in range(4):
        key = (key * 70395219 + 1) & 0xFFFFFFFF
        pad[p] = key
    pad[3] = ((pad[3] << 1) | ((pad[0] ^ pad[2]) >> 31)) & 0xFFFFFFFF
    for p in range(4, 127):
        pad[p] = (((pad[p - 4] ^ pad[p - 2]) << 1) | ((pad[p - 3] ^ pad[p - 1]) >> 31)) & 0xFFFFFFFF
    for p in range(127):
        pad[p] = struct.unpack("<I", struct.pack(">I", pad[p]))[0]
    return pad


class SonyStream:
    def __init__(self, key):
        self.pad = sony_pad(key)
        self.i = 127

    def xor(self, data):
        out = bytearray(data)
        for k in range(0, len(out) - 3, 4):
            p = self.pad
            v = p[(self.i + 1) & 127] ^ p[(self.i + 65) & 127]
            p[self.i & 127] = v
            self.i += 1
            word = struct.unpack("<I", bytes(out[k:k + 4]))[0] ^ v
            out[k:k + 4] = struct.pack("<I", word)
        return bytes(out)


def sony_keyed(outdir, rng):
    h, w, sw, ml = 2, 16, 3360, 5
    key1, key2 = 0x1BADB002, 0xC0FFEE11
    data = bytearray(rng.randrange(256) for _ in range(862144))
    b = 9
    data[200896] = b
    data[200896 + 4 * b - 1:200896 + 4 * b + 3] = struct.pack(">I", key1)
    head = bytearray(rng.randrange(256) for _ in range(40))
    head[22:26] = struct.pack("<I", key2)
    data[164600:164640] = SonyStream(key1).xor(bytes(head))
    s = grid(rng, h, sw, 14)
    stream = SonyStream(key2)
    for r in range(h):
        data += stream.xor(b"".join(be16(v) for v in s[r]))
    exp = [[s[r][c + ml] for c in range(w)] for r in range(h)]
    black = sum(s[r][c] for r in range(h) for c in range(3343) if not (0 <= c - ml < w))
    write_case(outdir, "sony_keyed", bytes(data),
               {"loader": "sony_keyed_load_raw", "sensor_width": sw, "margin_left": ml,
                "black": black // (h * (3343 - w))}, exp, h, w)


def fuji_diagonal(outdir, rng):
    ncol, icol, nrow, skip = 6, 4, 5, 10
    h, w = 8, 8
    s = grid(rng, nrow, ncol, 14)
    data = b"\x99" * skip + b"".join(le16(v) for row in s for v in row)
    exp = [[0] * w for _ in range(h)]
    for r in range(nrow):
        for c in range(icol + 1):
            exp[icol + r // 2 - c][c + (r + 1) // 2] = s[r][c] << 2
    write_case(outdir, "fuji_diagonal", data,
               {"loader": "fuji_diagonal_load_raw", "fuji_columns": ncol, "fuji_stored_columns": icol,
                "fuji_rows": nrow, "skip": skip}, exp, h, w)


# ---- Whole files for the peer comparison (written with the argument "peer")


def tiff_ifd(entries, next_offset, base):
    """A big-endian IFD at offset base: entries are (tag, type, values); values that do not fit
    in 4 bytes follow the IFD. Returns the bytes."""
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 7: 1}
    fmt = {1: "B", 2: "B", 3: "H", 4: "I", 7: "B"}
    entries = sorted(entries)
    head = struct.pack(">H", len(entries))
    extra = bytearray()
    extra_at = base + 2 + 12 * len(entries) + 4
    body = bytearray()
    for tag, typ, values in entries:
        raw = b"".join(struct.pack(">" + fmt[typ], v) for v in values)
        if len(raw) <= 4:
            field = raw + b"\0" * (4 - len(raw))
        else:
            field = struct.pack(">I", extra_at + len(extra))
            extra += raw + (b"\0" if len(raw) % 2 else b"")
        body += struct.pack(">HHI", tag, typ, len(values)) + field
    return head + bytes(body) + struct.pack(">I", next_offset) + bytes(extra)


def leaf_tile_dng(path, rng):
    # One 64 x 48 tile of big-endian 16-bit samples (TileOffsets makes it a Leaf file here).
    w, h = 64, 48
    samples = [rng.randrange(65536) for _ in range(w * h)]
    data = b"".join(be16(v) for v in samples)
    data_at = 8
    ifd_at = data_at + len(data)
    entries = [(254, 4, [0]), (256, 4, [w]), (257, 4, [h]), (258, 3, [16]), (259, 3, [1]), (262, 3, [32803]),
               (271, 2, list(b"Leaf\0")), (272, 2, list(b"Valeo 22\0")), (277, 3, [1]), (322, 4, [w]),
               (323, 4, [h]), (324, 4, [data_at]), (325, 4, [len(data)]), (33421, 3, [2, 2]),
               (33422, 1, [0, 1, 1, 2]), (50706, 1, [1, 1, 0, 0]), (50717, 4, [65535])]
    out = b"MM\0\x2a" + struct.pack(">I", ifd_at) + data + tiff_ifd(entries, 0, ifd_at)
    open(path, "wb").write(out)


def canon_lossless_dng(path, rng):
    # A 12-bit two-component lossless JPEG of 40 x 24 sensor sites; the main directory points at
    # it and a sub-directory gives the sensor size.
    sw, sh = 40, 24
    g = smooth_grid(rng, sh, sw, 12)
    jpeg = lossless_jpeg([v for row in g for v in row], sh, sw // 2, 2)
    data_at = 8
    sub_at = data_at + len(jpeg) + (len(jpeg) % 2)
    sub = [(254, 4, [0]), (256, 4, [sw]), (257, 4, [sh]), (258, 3, [12]), (259, 3, [7]), (262, 3, [32803]),
           (273, 4, [data_at]), (277, 3, [1]), (278, 4, [sh]), (279, 4, [len(jpeg)]), (33421, 3, [2, 2]),
           (33422, 1, [1, 0, 2, 1]), (50717, 4, [4095])]
    sub_bytes = tiff_ifd(sub, 0, sub_at)
    ifd_at = sub_at + len(sub_bytes)
    main = [(254, 4, [1]), (256, 4, [8]), (257, 4, [8]), (258, 3, [8]), (259, 3, [1]), (262, 3, [2]),
            (271, 2, list(b"Canon\0")), (272, 2, list(b"Canon EOS Test\0")), (273, 4, [data_at]), (277, 3, [1]),
            (279, 4, [len(jpeg)]), (330, 4, [sub_at]), (50706, 1, [1, 1, 0, 0])]
    out = (b"MM\0\x2a" + struct.pack(">I", ifd_at) + jpeg + b"\0" * (len(jpeg) % 2) + sub_bytes +
           tiff_ifd(main, 0, ifd_at))
    open(path, "wb").write(out)


def peer_files(outdir, rng):
    # Headerless files known by their size: Creative PC-CAM 600, Nikon E950, Casio EX-P600.
    for name, size in (("pccam600", 787456), ("e950", 2465792), ("exp600", 9313536)):
        open(os.path.join(outdir, name + ".raw"), "wb").write(rng.randbytes(size))
    leaf_tile_dng(os.path.join(outdir, "leaf_tile.dng"), rng)
    canon_lossless_dng(os.path.join(outdir, "canon_lossless.dng"), rng)


CASES = [packed_12bit, nikon_12bit, nikon_10bit, eight_bit, casio_10bit, canon_10bit_block, canon_10bit_packed,
         nikon_shuffled, olympus_interlaced, unpacked, nucore, rollei, phase_one, ixpress, dc120_shuffle,
         kodak_easy, nikon_compressed, huffman_diff, kodak_nibble, kodak_ycc, canon_compressed, sony_keyed,
         fuji_diagonal]


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(20261213)
    if len(sys.argv) > 2 and sys.argv[2] == "peer":
        peer_files(outdir, rng)
        return
    for case in CASES:
        case(outdir, rng)


if __name__ == "__main__":
    main()
