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

# Metafiles, built byte by byte (no tool here writes them): an empty WMF with and without the
# placeable header, and an empty EMF (header record and end-of-file record).
byte() { for v; do printf "\\$(printf %03o "$v")"; done; }
le16() { byte $(($1 & 255)) $(($1 >> 8 & 255)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }
wmf_body() {
    le16 1; le16 9; le16 0x300; le32 12; le16 0; le32 3; le16 0  # header: 9 words, file 12 words
    le32 3; le16 0                                                 # end-of-file record
}
wmf_body > blank.wmf
{
    le32 0x9AC6CDD7; le16 0; le16 0; le16 0; le16 100; le16 100; le16 1440; le32 0
    le16 $((0x9AC6 ^ 0xCDD7 ^ 100 ^ 100 ^ 1440))                     # checksum of the words above
    wmf_body
} > blank_placeable.wmf
{
    le32 1; le32 88                                                 # header record, 88 bytes
    le32 0; le32 0; le32 99; le32 99                                # bounds
    le32 0; le32 0; le32 2645; le32 2645                            # frame, 0.01 mm
    le32 0x464D4520; le32 0x10000; le32 108; le32 2                 # " EMF", version, bytes, records
    le16 1; le16 0; le32 0; le32 0; le32 0                          # handles, reserved, description, palette
    le32 1024; le32 768; le32 270; le32 203                         # device in pixels and millimetres
    le32 14; le32 20; le32 0; le32 16; le32 20                      # end-of-file record
} > blank.emf

# A DICOM file (no tool here writes one): preamble, "DICM", explicit VR little endian, the rose
# as 8-bit grey.
el() { le16 $1; le16 $2; printf "%s" "$3"; le16 $4; }  # group, element, VR, 16-bit length
{
    head -c 128 /dev/zero; printf DICM
    el 2 0x10 UI 20; printf "1.2.840.10008.1.2.1"; byte 0
    el 0x28 2 US 2; le16 1
    el 0x28 4 CS 12; printf "MONOCHROME2 "
    el 0x28 0x10 US 2; le16 16
    el 0x28 0x11 US 2; le16 24
    el 0x28 0x100 US 2; le16 8
    el 0x28 0x101 US 2; le16 8
    el 0x28 0x103 US 2; le16 0
    le16 0x7FE0; le16 0x10; printf OB; le16 0; le32 384
    $CONVERT $SRC -colorspace gray -depth 8 gray:-
} > rose.dcm

# A camera raw file of the Nucore kind ("BR"): the data offset at 10, then width and height,
# and 4 x 4 samples of 16 bits at 64.
{
    printf BR; head -c 8 /dev/zero; le32 64; le32 40; le32 4; le32 4
    head -c 38 /dev/zero
    head -c 32 /dev/zero | tr '\0' '\100'
} > camera.raw
