#!/usr/bin/env bash
# Makes the HD Photo fixtures under tests/data/hdphoto: a 37 x 21 picture (neither side a
# multiple of the 16-line macroblock) encoded by JxrEncApp in several source formats, each beside
# the raw pixels JxrDecApp decodes from it (as a TIFF, through ImageMagick), so a test compares
# our reader with the peer's exactly.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/data/hdphoto"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
cd "$tmp"
IM=/usr/bin/convert
# peer NAME MAP: NAME.raw as JxrDecApp decodes NAME.wdp, in ImageMagick's raw MAP (with its options).
peer() {
  JxrDecApp -i "$out/$1.wdp" -o "$1_peer.tif" >/dev/null
  $IM "$1_peer.tif" $2:"$out/$1.raw"
}
# A colour ramp with some edges, the same picture in every format.
$IM -size 37x21 gradient:red-blue \( -size 37x21 gradient:yellow-black -rotate 90 -resize 37x21! \) \
    -compose multiply -composite -fill white -draw "rectangle 5,3 12,9" src.png

# 24-bit BGR (-c 0) from a BMP; raw bytes blue, green, red.
$IM src.png -type TrueColor BMP3:rgb24.bmp
JxrEncApp -i rgb24.bmp -o "$out/bgr24.wdp" -c 0 -q 1 >/dev/null
peer bgr24 "-depth 8 bgr"
# 8-bit grey (-c 2) and 16-bit grey (-c 3) from PGM.
$IM src.png -colorspace gray -depth 8 gray8.pgm
JxrEncApp -i gray8.pgm -o "$out/gray8.wdp" -c 2 -q 1 >/dev/null
peer gray8 "-depth 8 gray"
$IM src.png -colorspace gray -depth 16 gray16.pgm
JxrEncApp -i gray16.pgm -o "$out/gray16.wdp" -c 3 -q 1 >/dev/null
peer gray16 "-depth 16 -endian LSB gray"
# 48-bit RGB (-c 10) from a 16-bit PPM.
$IM src.png -depth 16 rgb48.ppm
JxrEncApp -i rgb48.ppm -o "$out/rgb48.wdp" -c 10 -q 1 >/dev/null
peer rgb48 "-depth 16 -endian LSB rgb"
# (JxrEncApp refuses the CMYK TIFFs and 1-bit BMPs ImageMagick makes; those are checked by writing
# it ourselves and decoding with JxrDecApp.)
# 32-bit BGRA (-c 22) from a BMP with alpha: read through jxrlib's converter.
$IM src.png -alpha set -channel A -fx "0.5+0.5*i/w" +channel -define bmp:format=bmp4 BMP:bgra.bmp
JxrEncApp -i bgra.bmp -o "$out/bgra32.wdp" -c 22 -q 1 -a 3 >/dev/null
peer bgra32 "-depth 8 -alpha off bgr"
# A lossy file for the reader's non-lossless path.
JxrEncApp -i rgb24.bmp -o "$out/bgr24_q50.wdp" -c 0 -q 0.5 >/dev/null
peer bgr24_q50 "-depth 8 bgr"
# The detection table's HD Photo file.
$IM rose: -type TrueColor BMP3:rose.bmp
JxrEncApp -i rose.bmp -o "$out/../io/rose.wdp" -c 0 -q 0.8 >/dev/null
ls -l "$out"
