#!/usr/bin/env bash
# Side-by-side timing of image extraction on the two image-heavy documents made by make_image_pdf
# (heavy.pdf: a JPEG and a large Flate image per page, the Flate-heavy one; jpeg-heavy.pdf: three
# JPEG pages in four): mutool extract (JPEG as stored, the rest as PNG) against the application's
# "Extract && Save" (app_extract, offscreen), pdf_extract --mode 2 and --mode 4, each writing its
# files, then each one's mean time as a ratio to mutool's. With a second build folder BASELINE
# (an older build, say) its application road and modes run in the same rounds, for a before and
# after within one run. Timings on a shared machine vary: compare the ratios of one run.
# Usage: bench/compare_extract.sh [BUILD_DIR] [WORK_DIR] [RUNS] [BASELINE_BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/qs-extract-bench}
runs=${3:-5}
baseline=${4:-}
bin=$(cd "$build/bench" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
command -v hyperfine >/dev/null || { echo "compare_extract: hyperfine is missing" >&2; exit 2; }
command -v mutool >/dev/null || { echo "compare_extract: mutool is missing (scripts/install-deps.sh)" >&2; exit 2; }
[ -f "$work/heavy.pdf" ] || "$bin/bench_make_image_pdf" "$work/heavy.pdf" 60
[ -f "$work/jpeg-heavy.pdf" ] || "$bin/bench_make_image_pdf" --jpeg-heavy "$work/jpeg-heavy.pdf" 60
export QT_QPA_PLATFORM=offscreen

# The three roads of one build's programs: TAG (appended to the names) BIN_DIR DOC
roads() {
  local tag=$1 dir=$2 doc=$3
  cmds+=(-n "app road$tag" --prepare "rm -rf '$work/app$tag'" "'$dir/bench_app_extract' --out '$work/app$tag' '$work/$doc.pdf'")
  cmds+=(-n "mode 2$tag" --prepare "rm -rf '$work/o2$tag'" "'$dir/bench_pdf_extract' --mode 2 --out '$work/o2$tag' '$work/$doc.pdf'")
  cmds+=(-n "mode 4$tag" --prepare "rm -rf '$work/o4$tag'" "'$dir/bench_pdf_extract' --mode 4 --out '$work/o4$tag' '$work/$doc.pdf'")
}

for doc in jpeg-heavy heavy; do
  echo "== $doc.pdf"
  cmds=(-n "mutool extract" --prepare "rm -rf '$work/mu' && mkdir -p '$work/mu'" "cd '$work/mu' && mutool extract ../$doc.pdf")
  roads "" "$bin" "$doc"
  [ -n "$baseline" ] && roads " (baseline)" "$(cd "$baseline/bench" && pwd)" "$doc"
  hyperfine -w 1 -r "$runs" --style none --export-json "$work/results-$doc.json" "${cmds[@]}"
  python3 - "$work/results-$doc.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
base = next(r for r in results if r["command"] == "mutool extract")
print(f"{'command':<24}{'mean s':>9}{'min s':>9}{'user+sys s':>12}{'x mutool':>10}")
for r in results:
    cpu = r.get("user", 0) + r.get("system", 0)
    print(f"{r['command']:<24}{r['mean']:>9.3f}{r['min']:>9.3f}{cpu:>12.3f}{r['mean'] / base['mean']:>10.2f}")
PY
done
