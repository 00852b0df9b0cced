#!/usr/bin/env bash
# Camera raw decoding against LibRaw's dcraw_emu (libraw-bin), run as an independent program, on
# the files bench_camera_raw make writes: a one-tile 16-bit DNG, a lossless-JPEG DNG and a
# headerless EX-P600-sized file. Full size (dcraw_emu -q 0: bilinear) and half size (-h), both
# 8-bit TIFF to standard output, against our decode to a 24-bit bitmap; file input included on
# both sides. One hyperfine run times every case; each ratio line divides our mean by
# dcraw_emu's (at most 1.0 means we are as fast or faster).
# Usage: bench/compare_raw.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/qs-raw-bench}
runs=${3:-5}
qx=$(cd "$build/bench" && pwd)/bench_camera_raw
peer=/usr/bin/dcraw_emu
mkdir -p "$work"
cd "$work"
if [ ! -f exp600.raw ]; then
  "$qx" make "$work" >/dev/null
fi

args=()
names=()
for f in tiled.dng lossless.dng exp600.raw; do
  base=${f%.*}
  args+=(-n "qx-full-$base" "$qx decode $work/$f")
  args+=(-n "peer-full-$base" "$peer -q 0 -T -Z - $work/$f")
  args+=(-n "qx-half-$base" "$qx decode --half $work/$f")
  args+=(-n "peer-half-$base" "$peer -h -T -Z - $work/$f")
  names+=("full-$base" "half-$base")
done
hyperfine -N -w 1 -r "$runs" --export-json results-raw.json "${args[@]}" >/dev/null

python3 - "${names[@]}" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open("results-raw.json"))["results"]}
for name in sys.argv[1:]:
    ours, theirs = r["qx-" + name], r["peer-" + name]
    print(f"{name}\tqx={ours*1000:.1f}ms\tdcraw_emu={theirs*1000:.1f}ms\tratio={ours/theirs:.2f}")
PY
