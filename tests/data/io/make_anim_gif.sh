#!/bin/sh
# Makes anim.gif, the frame-composition fixture: a 40x30 screen and four frames that exercise
# "leave in place" (1) and "restore to background" (2) disposal, frame offsets, frames smaller
# than the screen and transparent pixels. The tests compare each composed frame with what
# ImageMagick's -coalesce makes of the same file. Run from anywhere; the file lands beside it.
set -eu
cd "$(dirname "$0")"
CONVERT=/usr/bin/convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
$CONVERT -size 40x30 xc:'#c03020' -fill '#2040d0' -draw 'rectangle 4,4 30,20' "$tmp/f0.png"
# A green block with a transparent hole.
$CONVERT -size 20x10 xc:'#20b040' -fill none -draw 'color 0,0 reset' \
    -fill '#20b040' -draw 'rectangle 0,0 19,3' -draw 'rectangle 0,7 19,9' "$tmp/f1.png"
$CONVERT -size 10x10 xc:'#e0d010' "$tmp/f2.png"
# A small frame, transparent but for a diagonal line.
$CONVERT -size 8x8 xc:none -fill '#101010' -draw 'line 0,0 7,7' "$tmp/f3.png"
$CONVERT -dispose none -page 40x30+0+0 "$tmp/f0.png" \
    -dispose background -page 40x30+5+5 "$tmp/f1.png" \
    -dispose none -page 40x30+20+15 "$tmp/f2.png" \
    -dispose none -page 40x30+2+2 "$tmp/f3.png" \
    -loop 0 anim.gif
