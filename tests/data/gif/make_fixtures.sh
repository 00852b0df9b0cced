#!/bin/sh
# GIF files for the reader tests, made by ImageMagick from its built-in rose picture. The tests
# compare what the reader makes of each with ImageMagick's own decoding.
set -e
cd "$(dirname "$0")"
C=/usr/bin/convert
$C rose: -colors 200 colors200.gif
$C rose: -colors 100 -interlace GIF interlaced.gif
$C rose: -colors 5 colors5.gif
$C rose: -colorspace Gray -colors 16 gray.gif
$C rose: -alpha set -channel A -fx 'i+j<12?0:1' +channel -colors 60 transparent.gif
$C -size 9x5 pattern:checkerboard -monochrome mono9.gif
$C -delay 10 rose: -delay 20 -dispose Previous \( rose: -negate -crop 30x20+5+5 \) -delay 30 \( rose: -flip \) \
   +repage -colors 120 animated.gif
