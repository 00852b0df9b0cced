#!/usr/bin/env bash
# Side-by-side timing of image processing on a 6000x4000 photo-like PPM (plasma, slightly
# blurred, made here once): bench_qx_proc against ImageMagick (/usr/bin/convert, limited to the
# thread count qx_proc reports) and, when installed, vips with as many threads. Each case is one
# hyperfine run of whole processes, file input and output included.
# Usage: bench/compare_proc.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
work=${2:-/tmp/qs-proc-bench}
runs=${3:-5}
qx=$(cd "$build/bench" && pwd)/bench_qx_proc
mkdir -p "$work"
cd "$work"
if [ ! -f photo.ppm ]; then
  /usr/bin/convert -seed 7 -size 6000x4000 plasma:fractal -blur 0x1.5 -depth 8 photo.ppm
fi
if [ ! -f small.ppm ]; then
  /usr/bin/convert photo.ppm -filter Triangle -resize 1500x1000! -depth 8 small.ppm
fi
threads=$("$qx" resample --filter box small.ppm 2x2 probe.ppm | sed -n 's/.*threads=\([0-9]*\).*/\1/p')
echo "threads=$threads"
have_vips=0
command -v vips >/dev/null && have_vips=1

# compare NAME QX_COMMAND IM_COMMAND [VIPS_COMMAND]
compare() {
  local name=$1 qxcmd=$2 imcmd=$3 vipscmd=${4:-}
  echo "== $name"
  local cmds=(-n "qx_proc" "$qxcmd" -n "ImageMagick" "$imcmd")
  if [ "$have_vips" = 1 ] && [ -n "$vipscmd" ]; then cmds+=(-n "vips" "VIPS_CONCURRENCY=$threads $vipscmd"); fi
  hyperfine -w 1 -r "$runs" --export-markdown "results-$name.md" "${cmds[@]}"
}

# ImageMagick filter, qx_proc filter, vips kernel
for kernel in "Triangle triangle linear" "Lanczos lanczos lanczos3" "Mitchell mitchell mitchell"; do
  set -- $kernel
  compare "resample-down-$2" \
    "'$qx' resample --filter $2 photo.ppm 1500x1000 qx-down.ppm" \
    "/usr/bin/convert -limit thread $threads photo.ppm -filter $1 -resize 1500x1000! im-down.ppm" \
    "vips resize photo.ppm vips-down.ppm 0.25 --kernel $3"
  compare "resample-up-$2" \
    "'$qx' resample --filter $2 small.ppm 6000x4000 qx-up.ppm" \
    "/usr/bin/convert -limit thread $threads small.ppm -filter $1 -resize 6000x4000! im-up.ppm" \
    "vips resize small.ppm vips-up.ppm 4 --kernel $3"
done

# Reduction to 256 colours without dithering.
compare "quantize-256" \
  "'$qx' quantize 256 photo.ppm qx-quantize.ppm" \
  "/usr/bin/convert -limit thread $threads photo.ppm +dither -colors 256 im-quantize.ppm"
