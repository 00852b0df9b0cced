#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages needed to build, run and test the program.
# Only what is missing is installed; when everything is present this takes a moment and
# touches no network.
set -euo pipefail

PACKAGES=(
  # tool chain
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev llvm
  # libraries the engines call
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libopenjp2-7-dev liblcms2-dev libxml2-dev libtiff-dev
  libidn-dev  # SASLprep of revision 5 and 6 passwords
  libcurl4-openssl-dev  # http, https and ftp loads of the I/O component
  # platform layer
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  libxcb1-dev  # a maximised window's first frame: its X background is set before it is mapped
  fonts-liberation2  # metric twins of Arial and Times: memo text is laid out in them
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # independent readers and peers used by tests
  imagemagick poppler-utils qpdf
  python3-pil  # Pillow: the second reference of the image corpus test
  ghostscript  # renders the pages the PostScript and PDF writers make
  netpbm  # pgmramp, pamdepth, pnmfile, wbmptopbm: Netpbm and WBMP fixtures and checks
  libjxr-dev libjxr-tools  # the HD Photo codec's library, and the encoder and decoder it is checked against
  libtiff-tools liblcms2-utils  # tiffcmp/tiffdump and transicc check our TIFF and colour output
  libvips-tools  # a second peer beside ImageMagick in the resampling benchmark
  libopenjp2-tools  # opj_compress, opj_decompress, opj_dump: peers of the JPEG 2000 codec
  libraw-bin  # unprocessed_raw, dcraw_emu: peers of the camera raw reader
  python3-numpy python3-tifffile  # camera raw fixtures
  libimage-exiftool-perl  # reads camera raw metadata beside ours
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev  # the video reader's demuxers, decoders, converter
  ffmpeg  # makes the video test clips and is the video reader's peer in the benchmark
  libemf-dev  # the EMF fixtures' generator (tests/data/metafile/make_emf.cpp)
  libwmf-bin emf2svg librsvg2-bin  # wmf2gd; emf2svg-conv then rsvg-convert: peers of the metafile player
  python3-pyftpdlib openssl  # the network tests' local ftp server; their test certificates
  dcmtk  # dump2dcm, dcmconv, dcmcrle, dcmcjpeg, dcmcjpls, dcmdump, dcm2pnm: DICOM fixtures, checks and peer
  # a virtual display for the opt-in screenshot check (scripts/ui-screenshot.sh)
  xvfb xauth
  x11-utils  # xwininfo: scripts/app-window.sh finds the program's windows
  openbox xdotool  # a window manager and a person's keys for scripts/app-desktop.sh
  # extraction benchmark: the peer it is measured against, and the timer
  mupdf-tools hyperfine
  # public data tables (glyph list; the standard fonts' metrics)
  python3-fonttools enscript fonts-urw-base35
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
