#!/usr/bin/env bash
# Makes the small image fixtures of the GDI+-shaped engine's tests with ImageMagick.
# Run from this folder; the outputs are committed beside it.
set -euo pipefail
cd "$(dirname "$0")"

# 8 x 6: left half red, right half blue.
/usr/bin/convert -size 4x6 xc:'#FF0000' -size 4x6 xc:'#0000FF' +append -quality 95 rgb.jpg
/usr/bin/convert -size 8x6 xc:'#808080' -colorspace Gray -quality 95 grey.jpg
# CMYK JPEG (ImageMagick writes an Adobe marker and inverted inks): pure red.
/usr/bin/convert -size 8x8 xc:'#FF0000' -colorspace CMYK -quality 95 cmyk.jpg
# Two pages of 16 x 8 bilevel, CCITT Group 4: page 1 has the left half black, page 2 the right.
/usr/bin/convert -size 8x8 xc:black -size 8x8 xc:white +append -monochrome p1.png
/usr/bin/convert -size 8x8 xc:white -size 8x8 xc:black +append -monochrome p2.png
/usr/bin/convert p1.png p2.png -compress Group4 fax_g4.tif
rm -f p1.png p2.png
# GIF: 4 x 3 palette image, top-left pixel blue on red; and a two-frame animation.
/usr/bin/convert -size 4x3 xc:red -fill blue -draw 'point 0,0' still.gif
/usr/bin/convert -size 5x5 xc:green xc:yellow -loop 0 anim.gif
# A palette BMP from another writer (two colours: ImageMagick stores it with 1 bit).
/usr/bin/convert -size 3x2 xc:'#00FF00' -fill '#FF00FF' -draw 'point 2,1' -type Palette BMP3:palette.bmp
