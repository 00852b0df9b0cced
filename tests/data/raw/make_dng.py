#!/usr/bin/python3
"""A small one-tile DNG for comparing our development with LibRaw's dcraw_emu.

Usage: make_dng.py OUTDIR

Big-endian TIFF, one 16-bit CFA tile (red, green / green, blue) wider than high, with DNG
version and CFA tags so that LibRaw reads it as a DNG; our reader takes it as a Leaf back
through its tile offsets. The scene is smooth colour fields with texture, kept below clipping.
"""
import os
import sys

import numpy as np
import tifffile

WIDTH, HEIGHT = 96, 64


def scene():
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    fx, fy = x / WIDTH, y / HEIGHT
    colour = np.zeros((HEIGHT, WIDTH), dtype=np.int64)
    colour[0::2, 1::2] = 1
    colour[1::2, 0::2] = 1
    colour[1::2, 1::2] = 2
    v = 0.35 + 0.25 * np.sin(6.0 * fx + 2.0 * colour) * np.cos(4.0 * fy - colour) + 0.2 * fy
    v += 0.05 * np.sin(0.9 * x + 0.7 * y)
    return np.clip(v * 36000, 0, 65535).astype(">u2")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    data = scene()
    extratags = [
        (271, "s", 0, "Quendal", True),    # Make
        (272, "s", 0, "Tiled", True),      # Model
        (33421, "H", 2, (2, 2), True),     # CFARepeatPatternDim
        (33422, "B", 4, (0, 1, 1, 2), True),  # CFAPattern
        (50706, "B", 4, (1, 1, 0, 0), True),  # DNGVersion
        (50708, "s", 0, "Quendal Tiled", True),  # UniqueCameraModel
    ]
    tifffile.imwrite(os.path.join(out, "tiled.dng"), data, byteorder=">", photometric=32803,
                     tile=(HEIGHT, WIDTH), compression=None, software=False, metadata=None, extratags=extratags)


if __name__ == "__main__":
    main()
