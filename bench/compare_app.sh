#!/usr/bin/env bash
# The application's "Extract && Save" against the engine passes it is built from, on the 60-page
# image-heavy document made by make_image_pdf: app_extract; the two passes the application makes
# (pdf_extract --mode 4 --out, then --mode 2 --out); and pdf_extract --mode 2 --out alone. Prints
# app_extract's time as a ratio of the two passes and of --mode 2 alone.
# Usage: bench/compare_app.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/qs-app-bench}
runs=${3:-3}
bin=$(cd "$build/bench" && pwd)
mkdir -p "$work"
[ -f "$work/heavy.pdf" ] || "$bin/bench_make_image_pdf" "$work/heavy.pdf" 60
export QT_QPA_PLATFORM=offscreen
hyperfine -w 1 -r "$runs" --export-json "$work/results.json" --export-markdown "$work/results.md" \
  -n "app_extract" --prepare "rm -rf '$work/app'" \
  "'$bin/bench_app_extract' --out '$work/app' '$work/heavy.pdf'" \
  -n "pdf_extract --mode 4 + --mode 2" --prepare "rm -rf '$work/o4' '$work/o2'" \
  "'$bin/bench_pdf_extract' --mode 4 --out '$work/o4' '$work/heavy.pdf' && '$bin/bench_pdf_extract' --mode 2 --out '$work/o2' '$work/heavy.pdf'" \
  -n "pdf_extract --mode 2" --prepare "rm -rf '$work/o2'" \
  "'$bin/bench_pdf_extract' --mode 2 --out '$work/o2' '$work/heavy.pdf'"
python3 - "$work/results.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
app = r["app_extract"]
print(f"app_extract / two passes = {app / r['pdf_extract --mode 4 + --mode 2']:.2f}")
print(f"app_extract / --mode 2   = {app / r['pdf_extract --mode 2']:.2f}")
PY
