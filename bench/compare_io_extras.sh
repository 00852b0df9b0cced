#!/usr/bin/env bash
# The I/O component's extra services against a peer, one hyperfine run per case.
#   metafile: a placeable WMF of 20000 drawing records (1000 x 1000 px), made by
#     tests/data/metafile/make_wmf.py, rendered by bench_io_extras (at its own size, with the
#     transparency pass a load makes) and by ImageMagick (/usr/bin/convert -density 96 FILE null:). An
#     ImageMagick built without its WMF delegate cannot read the file; libwmf's own wmf2gd
#     (the library that delegate uses) then renders it at the same size.
#   frames: a 1280 x 720 clip of 300 frames (MPEG-4 part 2 in AVI, a key frame every 12),
#     made here by ffmpeg from its test source; every frame decoded into the bitmap by
#     bench_io_extras (the AVI calls) and by ffmpeg into BGR rows written to /dev/null.
#   url: a 256 MB body from the local test server (tests/data/net/server.py, 127.0.0.1 only),
#     downloaded by bench_io_url into memory and by curl -s -o /dev/null (bar: ratio <= 1.2).
#     bench_io_url links the download alone, so that its start-up is the network library's, as
#     curl's is; the toolkit and codecs of bench_io_extras would add their loading to each run.
#     The body must be held in memory and curl's is not; where first use of fresh memory is
#     costly (virtual machines), curl writing into a memory file system shows that part apart.
# The ratio lines divide our mean by the peer's (bars: metafile at most 1.0, frames 1.5, url 1.2).
# Usage: bench/compare_io_extras.sh [BUILD_DIR] [WORK_DIR] [RUNS]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
work=${2:-/tmp/qs-io-extras-bench}
runs=${3:-10}
qx=$(cd "$build/bench" && pwd)/bench_io_extras
qx_url=$(cd "$build/bench" && pwd)/bench_io_url
mkdir -p "$work"
cd "$work"
[ -f many.wmf ] || python3 "$src/tests/data/metafile/make_wmf.py" --records 20000 many.wmf

export QT_QPA_PLATFORM=offscreen
if /usr/bin/convert -density 96 many.wmf null: >/dev/null 2>&1; then
  peer_name="convert"
  peer="/usr/bin/convert -density 96 many.wmf null:"
else
  peer_name="wmf2gd"
  peer="sh -c '/usr/bin/wmf2gd --maxwidth=1000 --maxheight=1000 --maxsize -t png -o $work/peer.png many.wmf 2>/dev/null'"
fi
"$qx" metafile many.wmf
hyperfine -N -w 1 -r "$runs" --export-json results-metafile.json -n qx "$qx metafile many.wmf" -n "$peer_name" "$peer" >/dev/null
python3 - <<'PY'
import json
r = json.load(open("results-metafile.json"))["results"]
print(f"metafile\tqx={r[0]['mean']*1000:.1f}ms\t{r[1]['command']}={r[1]['mean']*1000:.1f}ms\tratio={r[0]['mean']/r[1]['mean']:.2f}")
PY

[ -f frames.avi ] || ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=s=1280x720:r=30,trim=end_frame=300" \
  -c:v mpeg4 -q:v 3 -g 12 -bf 0 -pix_fmt yuv420p frames.avi
"$qx" frames frames.avi
hyperfine -N -w 1 -r "$runs" --export-json results-frames.json -n qx "$qx frames frames.avi" \
  -n ffmpeg "ffmpeg -v error -nostdin -i frames.avi -f rawvideo -pix_fmt bgr24 -y /dev/null" >/dev/null
python3 - <<'PY'
import json
r = json.load(open("results-frames.json"))["results"]
print(f"frames\tqx={r[0]['mean']*1000:.1f}ms\tffmpeg={r[1]['mean']*1000:.1f}ms\tratio={r[0]['mean']/r[1]['mean']:.2f}")
PY

# url: the server runs while its input is open; closing descriptor 3 ends it.
rm -f server.in server.out
mkfifo server.in
/usr/bin/python3 "$src/tests/data/net/server.py" --root "$work" <server.in >server.out &
server=$!
exec 3>server.in
trap 'exec 3>&-; wait "$server" 2>/dev/null || true; rm -f "$work/server.in" "$work/server.out"' EXIT
until grep -q '^ready' server.out 2>/dev/null; do sleep 0.1; done
url="http://127.0.0.1:$(awk '/^http /{print $2}' server.out)/gen/268435456"
"$qx_url" "$url"
shm=/dev/shm
[ -d "$shm" ] || shm="$work"
hyperfine -N -w 1 -r "$runs" --export-json results-url.json -n qx "$qx_url $url" -n curl "curl -s -o /dev/null $url" \
  -n curl-memory "curl -s -o $shm/qs-url-body-$$ $url" >/dev/null
rm -f "$shm/qs-url-body-$$"
python3 - <<'PY'
import json
r = json.load(open("results-url.json"))["results"]
print(f"url\tqx={r[0]['mean']*1000:.1f}ms\tcurl={r[1]['mean']*1000:.1f}ms\tratio={r[0]['mean']/r[1]['mean']:.2f}"
      f"\tcurl-memory={r[2]['mean']*1000:.1f}ms\tratio={r[0]['mean']/r[2]['mean']:.2f}")
PY
