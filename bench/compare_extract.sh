#!/usr/bin/env bash
# Side-by-side timing of image extraction on the two image-heavy documents made by make_image_pdf
# (heavy.pdf: a JPEG and a large Flate image per page; jpeg-heavy.pdf: three JPEG pages in four):
# mutool extract (JPEG as stored, the rest as PNG) against pdf_extract --mode 2 and --mode 4, each
# writing its files. Usage: bench/compare_extract.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/qs-extract-bench}
runs=${3:-5}
bin=$(cd "$build/bench" && pwd)
mkdir -p "$work"
[ -f "$work/heavy.pdf" ] || "$bin/bench_make_image_pdf" "$work/heavy.pdf" 60
[ -f "$work/jpeg-heavy.pdf" ] || "$bin/bench_make_image_pdf" --jpeg-heavy "$work/jpeg-heavy.pdf" 60
export QT_QPA_PLATFORM=offscreen
for doc in heavy jpeg-heavy; do
  echo "== $doc.pdf"
  hyperfine -w 1 -r "$runs" --export-markdown "$work/results-$doc.md" \
    -n "mutool extract" --prepare "rm -rf '$work/mu' && mkdir -p '$work/mu'" "cd '$work/mu' && mutool extract ../$doc.pdf" \
    -n "pdf_extract --mode 2" --prepare "rm -rf '$work/o2'" "'$bin/bench_pdf_extract' --mode 2 --out '$work/o2' '$work/$doc.pdf'" \
    -n "pdf_extract --mode 4" --prepare "rm -rf '$work/o4'" "'$bin/bench_pdf_extract' --mode 4 --out '$work/o4' '$work/$doc.pdf'"
done
