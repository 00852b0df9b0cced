#!/usr/bin/env bash
# Whole-program conversion times: bench_qx_convert against ImageMagick's /usr/bin/convert on one
# 12-megapixel photo-like image (4000x3000, made once by ImageMagick) held in five formats. One
# hyperfine run times both converters on JPEG->PNG, PNG->JPEG, TIFF->BMP, BMP->TIFF, GIF->PNG and
# PNG->GIF, file input and output included; each ratio divides our mean by ImageMagick's (at most
# 1.0 means as fast or faster). Equal settings: JPEG quality 80 with 2x2 chroma sampling, PNG
# level 5 without filtering (-quality 50), metadata stripped. A pair our program cannot write
# yet is reported as such and left out of the timing.
# Usage: bench/compare_convert.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/qs-convert-bench}
runs=${3:-5}
qx=$(cd "$build/bench" && pwd)/bench_qx_convert
im=/usr/bin/convert
mkdir -p "$work/out"
cd "$work"
if [ ! -f photo.bmp ]; then
  $im -size 4000x3000 -seed 7 plasma:fractal -blur 0x1 -attenuate 0.3 +noise Gaussian -strip BMP3:photo.bmp
  $im photo.bmp -quality 92 photo.jpg
  $im photo.bmp -quality 50 photo.png
  $im photo.bmp -compress none photo.tif
  $im photo.bmp -colors 256 photo.gif
fi

pairs="jpg:png png:jpg tif:bmp bmp:tif gif:png png:gif"
args=()
names=()
for pair in $pairs; do
  from=${pair%%:*}
  to=${pair##*:}
  if ! "$qx" "photo.$from" "out/check.$to" >/dev/null 2>&1; then
    echo "$from->$to: not timed ($("$qx" "photo.$from" "out/check.$to" | head -1))"
    continue
  fi
  case $to in
    jpg) imopts="-quality 80 -sampling-factor 2x2 -strip" ;;
    png) imopts="-quality 50 -strip" ;;
    gif) imopts="-strip" ;;
    tif) imopts="-compress none -strip" ;;
    bmp) imopts="-strip BMP3:" ;;
  esac
  imout="out/im.$to"
  [ "$to" = bmp ] && { imopts="-strip"; imout="BMP3:out/im.bmp"; }
  args+=(-n "qx $from->$to" "$qx photo.$from out/qx.$to")
  args+=(-n "im $from->$to" "$im photo.$from $imopts $imout")
  names+=("$from->$to")
done
[ ${#names[@]} -gt 0 ] || exit 0
hyperfine -N -w 1 -r "$runs" --export-json results-convert.json "${args[@]}" >/dev/null
python3 - <<'PY'
import json
r = json.load(open("results-convert.json"))["results"]
for qx, im in zip(r[0::2], r[1::2]):
    name = qx["command"][3:]
    print(f"{name}\tqx={qx['mean']*1000:.0f}ms\tim={im['mean']*1000:.0f}ms\tratio={qx['mean']/im['mean']:.2f}")
PY
