#!/usr/bin/python3
"""A second, plain model of the Foveon development chain, for known-answer tests.

Usage: foveon_oracle.py IN OUT

IN holds height and width (32-bit little-endian) and then height x width cells of three 16-bit
little-endian channels; OUT receives the developed cells in the same layout. Written straight
from the format's description, slowly and without shortcuts: every 32-bit quantity wraps.
"""
import struct
import sys


def i32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def u32(v):
    return v & 0xFFFFFFFF


def sshift(v, s):
    v = i32(v)
    return v >> s if v >= 0 else -((-v) >> s)


def runs(pairs):
    out = []
    for value, count in pairs:
        out += [value] * count
    return out


CURVES = {
    1: runs([(0, 1), (1, 1), (2, 2), (3, 1), (4, 1), (5, 1), (6, 2), (7, 1), (8, 1), (9, 2), (10, 1), (11, 2),
             (12, 1), (13, 2), (14, 2), (15, 1), (16, 2), (17, 2), (18, 3), (19, 2), (20, 3), (21, 3), (22, 3),
             (23, 5), (24, 5), (25, 8), (26, 14)]),
    2: runs([(0, 1), (1, 2), (2, 1), (3, 2), (4, 2), (5, 2), (6, 3), (7, 7)]),
    3: runs([(0, 1), (1, 2), (2, 2), (3, 1), (4, 2), (5, 2), (6, 2), (7, 2), (8, 3), (9, 2), (10, 4), (11, 3),
             (12, 6), (13, 8), (14, 32)]),
    4: runs([(0, 1), (1, 2), (2, 1), (3, 2), (4, 2), (5, 1), (6, 2), (7, 3), (8, 2), (9, 3), (10, 3), (11, 5),
             (12, 9)]),
    5: runs([(0, 1), (1, 2), (2, 1), (3, 2), (4, 1), (5, 1), (6, 2), (7, 2), (8, 1), (9, 2), (10, 1), (11, 2),
             (12, 2), (13, 2), (14, 2), (15, 2), (16, 2), (17, 2), (18, 3), (19, 3), (20, 3), (21, 4), (22, 5),
             (23, 5), (24, 8), (25, 12), (26, 37)]),
}
assert [len(CURVES[k]) for k in range(1, 6)] == [72, 20, 72, 36, 110]


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def curve(i, k):
    c = CURVES[k]
    n = len(c)
    if i <= -n:
        return -c[n - 1] - 1
    if i < 0:
        return -c[-i]
    if i < n:
        return c[i]
    return c[n - 1] + 1


GAIN = [1.0321, 1.0, 1.1124]
# float32 values as the reader keeps them
GAIN = [struct.unpack("<f", struct.pack("<f", g))[0] for g in GAIN]
WEIGHTS = [
    [[4141, 37726, 11265], [-30437, 16066, -41102], [326, -413, 362]],
    [[1770, -1316, 3480], [-2139, 213, -4998], [-2381, 3496, -2008]],
    [[-3838, -24025, -12968], [20144, -12195, 30272], [-631, -2025, 822]],
]
TRANSFORM = [[7576, -2933, 1279], [-11594, 29911, -12394], [4000, -18850, 20772]]


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def develop(img, h, w):
    # 1. crosstalk
    for y in range(h):
        prev = list(img[y][0])
        for x in range(w):
            v = img[y][x]
            ip = [0, 0, 0]
            for c in range(3):
                d = v[c] - prev[c]
                prev[c] = v[c]
                sq = u32(d * d)
                ip[c] = i32(v[c] + sshift(i32((d + sq // 16384) * 13107), 14))
            w0 = [u32(ip[c] * ip[c]) >> 14 for c in range(3)]
            w2 = [u32(ip[c] * w0[c]) >> 14 for c in range(3)]
            w1 = [0, 0, 0]
            for c in range(3):
                w1[2 - c] = u32(ip[(c + 1) % 3] * ip[(c + 2) % 3]) >> 14
            wk = [w0, w1, w2]
            out = []
            for c in range(3):
                s = 0
                for k in range(3):
                    for j in range(3):
                        s += WEIGHTS[c][k][j] * wk[k][j]
                val = (sshift(i32(s), 14) + ip[c]) * GAIN[c]
                out.append(int(clamp(val, 0, 32000)))
            img[y][x] = out
    # 2. red smoothing, from the rows as they were before this step
    red = [[img[y][x][0] for x in range(w)] for y in range(h)]
    hs = {}
    for y in range(h):
        for x in range(2, w - 2):
            hs[y, x] = (6 * red[y][x] + 4 * (red[y][x - 1] + red[y][x + 1]) + red[y][x - 2] + red[y][x + 2] + 8) >> 4
    for r in range(2, h - 2):
        prev_sr = None
        for x in range(2, w - 2):
            sr = sshift(6 * hs[r, x] + 4 * (hs[r - 1, x] + hs[r + 1, x]) + hs[r - 2, x] + hs[r + 2, x] + 8, 4)
            if prev_sr is None:
                prev_sr = sr
            v = img[r][x][0]
            img[r][x][0] = clamp(v + sshift(v - sshift(7 * sr + prev_sr, 3), 2), 0, 10000)
            prev_sr = sr
    # 3. range limit
    for y in range(1, h - 1):
        prev = list(img[y][0])
        for x in range(1, w - 1):
            for c in range(3):
                around = [prev[c], img[y][x + 1][c]] + [img[y + dy][x + dx][c] for dy in (-1, 1) for dx in (-1, 0, 1)]
                prev[c] = img[y][x][c]
                img[y][x][c] = clamp(img[y][x][c], min(around), max(around))
    # 4. chroma filter, sums from the rows before this step
    before = [[list(px) for px in row] for row in img]
    hsum = {}
    for y in range(h):
        for x in range(2, w - 2):
            hsum[y, x] = [sum(before[y][x + k][c] for k in range(-2, 3)) for c in range(3)]
    for r in range(2, h - 2):
        for x in range(2, w - 2):
            v = img[r][x]
            t = [sum(hsum[r + k, x][c] for k in range(-2, 3)) for c in range(3)]
            total = 1500 + sum(t)
            hh = 60 + sum(v)
            num = i32(hh << 16)
            f = tdiv(num, total)
            e = [0, 0, 0]
            for c in range(3):
                u = curve(sshift(i32(f * t[c]), 16) - v[c], 1) + v[c] - 13 - (1 if c == 1 else 0)
                e[c] = u - curve(u, 2)
            m = sshift(e[0] + 2 * e[1] + e[2], 2)
            img[r][x] = [max(0, e[c] - curve(e[c] - m, 2)) for c in range(3)]
    # 5. colour transform
    for y in range(h):
        for x in range(w):
            v = img[y][x]
            img[y][x] = [clamp(sshift(i32(sum(TRANSFORM[c][j] * v[j] for j in range(3)) + 4096), 13), 0, 24000)
                         for c in range(3)]
    # 6. quarter image
    qh, qw = h // 4, w // 4
    if qh < 1 or qw < 1:
        return
    q = [[None] * qw for _ in range(qh)]
    for row in range(qh - 1, -1, -1):
        for col in range(qw):
            s = [sum(img[row * 4 + yy][col * 4 + xx][c] for yy in range(4) for xx in range(4)) for c in range(3)]
            if row == qh - 1:
                q[row][col] = [(s[c] >> 4) & 0xFFFF for c in range(3)]
            else:
                q[row][col] = [sshift(i32(q[row + 1][col][c] * 1840 + s[c] * 141), 12) & 0xFFFF for c in range(3)]
    # 7. large-scale correction
    h4, w4 = h & ~3, w & ~3
    row0 = [[0, 0, 0] for _ in range(w4)]
    row2 = [[0, 0, 0] for _ in range(w4)]
    for y in range(h4):
        if y % 4 == 0:
            acc = [0, 0, 0]
            for x in range(w4 - 1, -1, -1):
                acc = [sshift(i32(q[y // 4][x // 4][c] * 1485 + acc[c] * 6707), 13) for c in range(3)]
                row0[x] = acc
        acc = [0, 0, 0]
        row1 = []
        for x in range(w4):
            acc = [sshift(i32(row0[x][c] * 1485 + acc[c] * 6707), 13) for c in range(3)]
            row1.append(acc)
        if y > 0:
            row2 = [[sshift(i32(row2[x][c] * 6707 + row1[x][c] * 1485), 13) for c in range(3)] for x in range(w4)]
        else:
            row2 = [list(a) for a in row1]
        for x in range(w4):
            v = img[y][x]
            g = row2[x]
            num = i32((60 + sum(v)) << 16)
            den = i32(60 + g[0] + g[1] + g[2])
            f = tdiv(num, den) if den != 0 else 0
            d = [curve(sshift(i32(f * g[c]), 16) - v[c], 3 + c) for c in range(3)]
            m = sshift(d[0] + d[1] + d[2], 3)
            img[y][x] = [max(0, v[c] + d[c] - m) for c in range(3)]


def main():
    data = open(sys.argv[1], "rb").read()
    h, w = struct.unpack_from("<ii", data, 0)
    values = struct.unpack_from("<%dH" % (h * w * 3), data, 8)
    img = [[list(values[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]
    develop(img, h, w)
    out = struct.pack("<ii", h, w) + b"".join(struct.pack("<3H", *[c & 0xFFFF for c in px]) for row in img for px in row)
    open(sys.argv[2], "wb").write(out)


if __name__ == "__main__":
    main()
