#!/usr/bin/env bash
# Big valid files, side by side with poppler's pdfimages in one run: a scanned book of JPEG 2000
# pages (20 and 80 of them) through the application's "Extract && Save" and, 20 pages, through
# "Extract && Save As" PNG; one page naming 128,000 small images through pdf_extract's modes 1
# and 4 against `pdfimages -list`. Each road runs once (they are long) and prints wall and CPU
# seconds and peak memory; the one-page rows also give the CPU ratio to pdfimages of the same
# round. With a second build folder BASELINE (an older build, say) its programs run in the same
# round, for a before and after. The files come from the shared corpus's scale/ generator and are
# kept in WORK_DIR; without the corpus the script says so and ends.
# Usage: bench/compare_scale.sh [BUILD_DIR] [WORK_DIR] [BASELINE_BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$here/build}
work=${2:-/tmp/qs-scale-bench}
baseline=${3:-}
maker="$here/../shared/corpus/scale/make-scale-pdfs.py"
if [ ! -f "$maker" ]; then
  echo "compare_scale: no corpus generator at $maker, skipped"
  exit 0
fi
command -v pdfimages >/dev/null || { echo "compare_scale: pdfimages is missing (scripts/install-deps.sh)" >&2; exit 2; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
export QT_QPA_PLATFORM=offscreen
[ -f "$work/book20.pdf" ] || python3 "$maker" jpx-book 20 "$work/book20.pdf"
[ -f "$work/book80.pdf" ] || python3 "$maker" jpx-book 80 "$work/book80.pdf"
[ -f "$work/one128k.pdf" ] || python3 "$maker" one-page 128000 "$work/one128k.pdf"

# Runs a command once; prints NAME, wall and CPU seconds and peak MiB, and leaves the CPU
# seconds in $cpu.
measure() {
  local name=$1
  shift
  local t
  t=$(mktemp)
  /usr/bin/time -f "%e %U %S %M" -o "$t" "$@" >/dev/null 2>&1 || true
  read -r wall user sys kb <"$t"
  rm -f "$t"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  printf "%-44s %8.2f s wall %8.2f s cpu %7d MiB\n" "$name" "$wall" "$cpu" $((kb / 1024))
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

builds=("$build")
[ -n "$baseline" ] && builds+=("$baseline")
for b in "${builds[@]}"; do
  bin=$(cd "$b/bench" && pwd)
  tag=$([ "$b" = "$build" ] && echo "" || echo " (baseline)")
  echo "== $b"
  for n in 20 80; do
    rm -rf "$work/out"
    measure "Extract && Save, jpx-book $n$tag" "$bin/bench_app_extract" --out "$work/out" "$work/book$n.pdf"
  done
  rm -rf "$work/out"
  measure "Extract && Save As png, jpx-book 20$tag" "$bin/bench_app_extract" --save-as png --out "$work/out" "$work/book20.pdf"
  rm -rf "$work/out"
  measure "pdfimages -list, one-page 128000" pdfimages -list "$work/one128k.pdf"
  peer=$cpu
  for m in 1 4; do
    measure "pdf_extract --mode $m, one-page 128000$tag" "$bin/bench_pdf_extract" --mode "$m" "$work/one128k.pdf"
    echo "    cpu ratio to pdfimages -list: $(ratio "$cpu" "$peer")"
  done
done
