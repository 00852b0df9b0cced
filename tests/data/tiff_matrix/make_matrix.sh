#!/usr/bin/env bash
# Makes the TIFF reader's fixture matrix in this folder: small odd-sized pictures from
# ImageMagick's built-in rose in every depth and colour layout the reader meets (1, 2, 4, 8 and
# 16 bits; bilevel, grey, grey with alpha, palette, RGB, RGBA, CMYK, YCbCr, multi-page), each then
# recompressed and relaid by tiffcp. Names read source--options.tif, the options tiffcp's
# without dashes, spaces as "_" and ":" as "+". The reader tests compare every file with libtiff's own decoding, so the
# pictures themselves may change with the tools' versions.
#   tests/data/tiff_matrix/make_matrix.sh        (needs /usr/bin/convert and /usr/bin/tiffcp)
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert
tiffcp=/usr/bin/tiffcp
rm -f -- *.tif
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT

rose=(rose: -crop 31x19+14+11 +repage)
"$convert" "${rose[@]}" -colorspace Gray -threshold 50% -depth 1 "$src/bilevel.tif"
"$convert" "${rose[@]}" -colorspace Gray -type Grayscale -depth 2 "$src/grey2.tif"
"$convert" "${rose[@]}" -colorspace Gray -type Grayscale -depth 4 "$src/grey4.tif"
"$convert" "${rose[@]}" -colorspace Gray -type Grayscale -depth 8 "$src/grey8.tif"
"$convert" "${rose[@]}" -colorspace Gray -type Grayscale -depth 16 "$src/grey16.tif"
"$convert" "${rose[@]}" \( +clone -colorspace Gray -fx 'j/h' \) -alpha off -compose CopyOpacity -composite \
  -colorspace Gray -type GrayscaleAlpha -depth 8 "$src/greya8.tif"
"$convert" "${rose[@]}" -type Palette -colors 2 "$src/palette1.tif"
"$convert" "${rose[@]}" -type Palette -colors 12 "$src/palette4.tif"
"$convert" "${rose[@]}" -type Palette -colors 200 "$src/palette8.tif"
"$convert" "${rose[@]}" -depth 8 "$src/rgb8.tif"
"$convert" "${rose[@]}" -depth 16 "$src/rgb16.tif"
"$convert" "${rose[@]}" \( +clone -colorspace Gray -fx 'i/w' \) -alpha off -compose CopyOpacity -composite \
  -depth 8 "$src/rgba8.tif"
"$convert" "${rose[@]}" -colorspace CMYK -depth 8 "$src/cmyk8.tif"
"$convert" "${rose[@]}" -colorspace YCbCr -depth 8 "$src/ycbcr8.tif"
"$convert" "$src/rgb8.tif" "$src/grey8.tif" "$src/palette4.tif" "$src/bilevel.tif" "$src/multipage.tif"

# tiffcp options per source; "-r 8" gives several strips to every strip layout (JPEG wants
# a multiple of 8); "-r 64" keeps one strip, for the tests that bend its tags.
bilevel=("-c none" "-c g3" "-c g3:2d" "-c g3:fill" "-c g4" "-c g3:2d -f lsb2msb" "-c g4 -B" "-c packbits -f lsb2msb"
         "-c lzw -t -w 16 -l 16" "-c zip" "-c none -B")
grey=("-c none" "-c lzw" "-c lzw:2" "-c packbits" "-c zip" "-c zip:2" "-c none -f lsb2msb" "-c lzw -t -w 16 -l 16"
      "-c zip:2 -B" "-c none -B -t -w 16 -l 16")
eight=("-c jpeg" "-c jpeg -t -w 16 -l 16")
rgbjpeg=("-c jpeg:r -p separate" "-c jpeg:r -p separate -t -w 16 -l 16")
colour=("-c zip -r 64" "-c jpeg:r" "-c none -p separate" "-c zip:2 -p separate" "-c lzw:2 -p separate -B")
declare -A variants=(
  [bilevel]="bilevel" [grey2]="grey" [grey4]="grey" [grey8]="grey eight" [grey16]="grey" [greya8]="grey"
  [palette1]="grey" [palette4]="grey" [palette8]="grey" [rgb8]="grey eight colour rgbjpeg" [rgb16]="grey colour"
  [rgba8]="grey colour" [cmyk8]="grey eight colour" [ycbcr8]="multi" [multipage]="multi"
)
multi=("-c none" "-c lzw" "-c zip -B")
for name in "${!variants[@]}"; do
  for group in ${variants[$name]}; do
    declare -n list="$group"
    for opts in "${list[@]}"; do
      # shellcheck disable=SC2086
      tag=${opts//-/}
      tag=${tag//:/+}
      out="$name--${tag// /_}.tif"
      # tiffcp refuses some pairs (a predictor on samples under 8 bits): those are left out.
      "$tiffcp" -r 8 $opts "$src/$name.tif" "$out" 2>/dev/null || { rm -f "$out"; echo "left out: $out"; }
    done
    unset -n list
  done
done
ls -1 ./*.tif | wc -l
