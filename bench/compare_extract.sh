#!/usr/bin/env bash
# Side-by-side timing of image extraction on an image-heavy document made by make_image_pdf:
# mutool extract (JPEG as stored, the rest as PNG) against pdf_extract --mode 2 and --mode 4,
# each writing its files. Usage: bench/compare_extract.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/qs-extract-bench}
runs=${3:-5}
bin=$(cd "$build/bench" && pwd)
mkdir -p "$work"
[ -f "$work/heavy.pdf" ] || "$bin/bench_make_image_pdf" "$work/heavy.pdf" 60
export QT_QPA_PLATFORM=offscreen
hyperfine -w 1 -r "$runs" --export-markdown "$work/results.md" \
  -n "mutool extract" --prepare "rm -rf '$work/mu' && mkdir -p '$work/mu'" "cd '$work/mu' && mutool extract ../heavy.pdf" \
  -n "pdf_extract --mode 2" --prepare "rm -rf '$work/o2'" "'$bin/bench_pdf_extract' --mode 2 --out '$work/o2' '$work/heavy.pdf'" \
  -n "pdf_extract --mode 4" --prepare "rm -rf '$work/o4'" "'$bin/bench_pdf_extract' --mode 4 --out '$work/o4' '$work/heavy.pdf'"
