#!/usr/bin/env bash
# The preview grid's fill against ImageMagick making the same thumbnails: the 120 images that
# pdf_extract --mode 4 writes for make_image_pdf's 60 pages go through grid_fill (decode, thumbnail
# cells, paint, scroll) and through mogrify -sample to 150 x 200 BMP files, one hyperfine run.
# Usage: bench/compare_grid.sh [BUILD_DIR] [WORK_DIR]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/qs-grid-bench}
bin=$(cd "$build/bench" && pwd)
mkdir -p "$work"
[ -f "$work/heavy.pdf" ] || "$bin/bench_make_image_pdf" "$work/heavy.pdf" 60
if [ ! -d "$work/images" ]; then
  "$bin/bench_pdf_extract" --mode 4 --out "$work/images" "$work/heavy.pdf" >/dev/null
fi
files=$(find "$work/images" -type f | sort)
count=$(echo "$files" | wc -l)
echo "files=$count"
export QT_QPA_PLATFORM=offscreen
"$bin/bench_grid_fill" $files
hyperfine -w 1 -r 1 --export-markdown "$work/results.md" \
  -n "grid_fill" "'$bin/bench_grid_fill' $(echo $files)" \
  -n "mogrify -sample" --prepare "rm -rf '$work/mog' && mkdir -p '$work/mog'" \
  "/usr/bin/mogrify -path '$work/mog' -format bmp -sample 150x200 $(echo $files)"
