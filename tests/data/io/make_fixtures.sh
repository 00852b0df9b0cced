#!/bin/sh
# Makes the format-detection fixtures: ImageMagick's built-in "rose:" image, scaled down, written
# in every format ImageMagick writes that the engine reads. expected_ids.txt lists, for the
# formats whose content tests exist, the file-type id detection must give. Run from anywhere;
# the files land beside this script.
set -eu
cd "$(dirname "$0")"
CONVERT=/usr/bin/convert
SRC="rose: -resize 24x16!"

for ext in bmp gif jpg pcx dcx tif png tga ppm pgm pbm jp2 j2k psd wbmp; do
    $CONVERT $SRC "rose.$ext"
done
# Icons and cursors need a square image.
$CONVERT rose: -resize 16x16! rose.ico
$CONVERT rose: -resize 16x16! rose.cur
# A 1-bit PCX and an 8-bit BMP take other header paths.
$CONVERT $SRC -monochrome rose_mono.pcx
$CONVERT $SRC -colors 16 -type Palette BMP3:rose_pal.bmp
# expected_ids.txt is kept by hand: one row per file whose format detection can recognise.
