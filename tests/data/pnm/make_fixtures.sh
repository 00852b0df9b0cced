#!/bin/sh
# Makes the Netpbm and WBMP fixtures with the netpbm tools and ImageMagick: every Netpbm kind in
# plain (text) and raw (binary) form, grey and colour maps at maxval 15, 255, 4095 and 65535, and
# WBMP files from pbmtowbmp. Run from anywhere; the files land beside this script.
set -eu
cd "$(dirname "$0")"
CONVERT=/usr/bin/convert

$CONVERT rose: -resize 23x13! rose.ppm
pgmramp -diagonal 19 11 > ramp.pgm
pbmmake -gray 13 7 > gray.pbm
for depth in 15 4095 65535; do
    pamdepth $depth rose.ppm > "rose_$depth.ppm"
    pamdepth $depth ramp.pgm > "ramp_$depth.pgm"
done
for f in rose.ppm rose_4095.ppm ramp.pgm ramp_15.pgm gray.pbm; do
    pnmtoplainpnm "$f" > "plain_$f"
done
# WBMP: a width above 255 (the side takes two bytes), and a small one.
$CONVERT rose: -resize 300x9! -monochrome pbm:- | pbmtowbmp > wide.wbmp
pbmtowbmp gray.pbm > gray.wbmp
