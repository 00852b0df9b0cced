#!/usr/bin/env bash
# Small PDFs whose image data make far more than their codec reads, side by side with poppler's
# pdfimages in one run: each file through pdf_extract --list in its four modes and through the
# application's "Extract && Save", in the images' own encoding and as PNG, each run's wall seconds
# and peak memory beside those of `pdfimages -list` on the same file. The files are the shared
# corpus's damaged/pdf-flate2-bomb-under-* and those scripts/make-codec-bomb-pdfs.py writes into
# WORK_DIR (made when missing). With a second build folder BASELINE its programs run in the same
# round, for a before and after.
# Usage: bench/compare_bombs.sh [BUILD_DIR] [WORK_DIR] [BASELINE_BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$here/build}
work=${2:-/tmp/qs-bombs-bench}
baseline=${3:-}
command -v pdfimages >/dev/null || { echo "compare_bombs: pdfimages is missing (scripts/install-deps.sh)" >&2; exit 2; }
mkdir -p "$work"
[ -f "$work/bomb-under-dct.pdf" ] || /usr/bin/python3 "$here/scripts/make-codec-bomb-pdfs.py" "$work"
export QT_QPA_PLATFORM=offscreen
files=("$work"/*.pdf)
for f in "$here"/../shared/corpus/damaged/pdf-flate2-bomb-under-*.pdf; do [ -f "$f" ] && files+=("$f"); done

# Runs a command once (killed after 120 s); prints wall seconds and peak MiB.
measure() {
  timeout -s KILL 120 /usr/bin/time -f '%e %M' -o "$work/.time" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/.time" | awk '{ printf "%7.2f s %6d MiB", $1, $2 / 1024 }'
}

printf '%-40s %-8s %-24s %-24s %s\n' file road "this build" "${baseline:+baseline}" "pdfimages -list"
for f in "${files[@]}"; do
  name=$(basename "$f" .pdf)
  peer=$(measure pdfimages -list "$f")
  roads=("P1" "P2" "P3" "P4" "A" "A png")
  for road in "${roads[@]}"; do
    row=()
    for b in "$build" ${baseline:+"$baseline"}; do
      case "$road" in
      P*) row+=("$(measure "$b/bench/bench_pdf_extract" --mode "${road#P}" --list "$f")") ;;
      A) rm -rf "$work/out" && mkdir -p "$work/out" && row+=("$(measure "$b/bench/bench_app_extract" --out "$work/out" "$f")") ;;
      "A png") rm -rf "$work/out" && mkdir -p "$work/out" &&
        row+=("$(measure "$b/bench/bench_app_extract" --out "$work/out" --save-as png "$f")") ;;
      esac
    done
    printf '%-40s %-8s %-24s %-24s %s\n' "$name" "$road" "${row[0]}" "${row[1]:-}" "$peer"
  done
done
rm -rf "$work/out" "$work/.time"
