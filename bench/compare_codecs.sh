#!/usr/bin/env bash
# Side-by-side timing of the engine's codecs against ImageMagick (/usr/bin/convert) on the same
# files: N photo-like 3000x2000 images made once by bench_image_codecs make. Each case is one
# hyperfine run of whole processes over all the files, file input and output included; the
# ratio line divides our mean by ImageMagick's (at most 1.0 means we are as fast or faster).
# Equal settings: JPEG quality 80, 2x2 chroma sampling, standard Huffman tables; PNG level 5
# without filtering (-quality 50), metadata stripped.
# Usage: bench/compare_codecs.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/qs-codec-bench}
runs=${3:-5}
count=${QS_CODEC_BENCH_FILES:-4}
qx=$(cd "$build/bench" && pwd)/bench_image_codecs
mkdir -p "$work/qx" "$work/im"
cd "$work"
if [ ! -f photo01.bmp ]; then
  "$qx" make "$work" "$count" >/dev/null
fi
im=/usr/bin/convert

# ratio NAME: our mean over ImageMagick's, from hyperfine's JSON export.
ratio() {
  python3 - "$1" <<'PY'
import json, sys
r = json.load(open(f"results-{sys.argv[1]}.json"))["results"]
print(f"{sys.argv[1]}\tqx={r[0]['mean']*1000:.1f}ms\tim={r[1]['mean']*1000:.1f}ms\tratio={r[0]['mean']/r[1]['mean']:.2f}")
PY
}

# compare NAME QX_COMMAND IM_COMMAND
compare() {
  local name=$1
  hyperfine -N -w 1 -r "$runs" --export-json "results-$name.json" -n qx "$2" -n ImageMagick "$3" >/dev/null
  ratio "$name"
}

for fmt in jpg png; do
  ls photo*."$fmt" >/dev/null 2>&1 || { echo "$fmt: no files (codec not in the table yet)"; continue; }
  files=$(ls photo*."$fmt" | tr '\n' ' ')
  compare "decode-$fmt" "$qx decode $files" "$im $files null:"
done

bmps=$(ls photo*.bmp | tr '\n' ' ')
if ls photo*.jpg >/dev/null 2>&1; then
  compare "encode-jpg" "$qx encode --to jpg --quality 80 --out $work/qx $bmps" \
    "$im $bmps -quality 80 -sampling-factor 2x2 -define jpeg:optimize-coding=false -set filename:f %t $work/im/%[filename:f].jpg"
fi
if ls photo*.png >/dev/null 2>&1; then
  compare "encode-png" "$qx encode --to png --level 5 --out $work/qx $bmps" \
    "$im $bmps -quality 50 -strip -set filename:f %t $work/im/%[filename:f].png"
fi

# Netpbm: decoding P6 and P5, encoding P6; headerless raw RGB bytes cut from the P6 files.
for fmt in ppm pgm; do
  ls photo*."$fmt" >/dev/null 2>&1 || { echo "$fmt: no files (codec not in the table yet)"; continue; }
  files=$(ls photo*."$fmt" | tr '\n' ' ')
  compare "decode-$fmt" "$qx decode $files" "$im $files null:"
done
if ls photo*.ppm >/dev/null 2>&1; then
  compare "encode-ppm" "$qx encode --to ppm --out $work/qx $bmps" \
    "$im $bmps -set filename:f %t $work/im/%[filename:f].ppm"
  for f in photo*.ppm; do
    [ -f "${f%.ppm}.rgb" ] || $im "$f" -depth 8 "rgb:${f%.ppm}.rgb"
  done
  raws=$(ls photo*.rgb | tr '\n' ' ')
  compare "decode-raw" "$qx decode --raw 3000 2000 rgb $raws" \
    "$im -size 3000x2000 -depth 8 $(for f in $raws; do printf 'rgb:%s ' "$f"; done) null:"
fi

# JPEG 2000 against the OpenJPEG tools, one process per file as they take one (bar: ratio 1.1).
# Both lossless with the tools' defaults: 5/3 wavelet, six resolutions, one layer, LRCP; the
# decoder writes PPM files, as it has no null output.
if command -v opj_decompress >/dev/null && ls photo*.jp2 >/dev/null 2>&1; then
  mkdir -p "$work/opj"
  for fmt in jp2 j2k; do
    files=$(ls photo*."$fmt" | tr '\n' ' ')
    loop="for f in $files; do opj_decompress -i \$f -o $work/opj/\$f.ppm >/dev/null; done"
    compare "decode-$fmt" "$qx decode $files" "bash -c '$loop'"
    loop="for f in $bmps; do opj_compress -i \$f -o $work/opj/\${f%.bmp}.$fmt >/dev/null; done"
    compare "encode-$fmt" "$qx encode --to $fmt --out $work/qx $bmps" "bash -c '$loop'"
  done
fi

# HD Photo against jxrlib's own tools, lossless both ways (JxrEncApp's default settings). The
# tools take one file per process, so a shell loop runs them; the decoder writes a BMP.
if ls photo*.wdp >/dev/null 2>&1 && command -v JxrDecApp >/dev/null; then
  wdps=$(ls photo*.wdp | tr '\n' ' ')
  compare "decode-wdp" "$qx decode $wdps" \
    "sh -c 'for f in $wdps; do JxrDecApp -i \$f -o $work/im/peer.bmp >/dev/null; done'"
  compare "encode-wdp" "$qx encode --to wdp --quality 100 --out $work/qx $bmps" \
    "sh -c 'for f in $bmps; do JxrEncApp -i \$f -o $work/im/\${f%.bmp}.wdp -q 1 >/dev/null; done'"
fi

# Photoshop: a three-layer 3000 x 2000 file ImageMagick makes (its frame 0 is the merged
# picture), decoded and encoded against ImageMagick.
first=$(ls photo*.bmp | head -1)
if [ -n "$first" ]; then
  [ -f layers.psd ] || $im "$first" \( "$first" -crop 1500x1000+0+0 +repage \) \
    \( "$first" -crop 1000x800+500+500 +repage \) layers.psd
  compare "decode-psd" "$qx decode layers.psd" "$im 'layers.psd[0]' null:"
  compare "encode-psd" "$qx encode --to psd --out $work/qx $first" "$im $first $work/im/peer.psd"
fi
