#!/usr/bin/env bash
# Makes the small video clips the video frame tests read, with ffmpeg's test sources.
#   lossless.avi  FFV1, 18 x 10, 30 frames at 10 fps: frame n has red 5n, green 250 - 5n, and
#                 blue 40 in the top half, 200 in the bottom half (exact after decoding)
#   raw8/16/24/32.avi  uncompressed frames at each bit count ffmpeg writes into AVI (palette,
#                 RGB555, BGR, BGRA), 10 x 6, 10 frames, coloured as above
#   raw1.avi      uncompressed 1-bit frames, 16 x 8, 10 frames: in frame n the first n columns
#                 are white, the rest black
#   gop12.avi     MPEG-4 part 2, 32 x 24, 48 frames, a key frame every 12, coloured as above
#   nocount.mkv   the same in Matroska with B-frames: the container records no frame count
#   short.mkv     one frame at 10 fps whose file lasts 1 ms: shorter than its frame time
#   audio.avi     sound only
#   truncated.avi raw24.avi cut in the middle of its frame data (its header still counts 10)
# Usage: tests/data/video/make-clips.sh [OUT_DIR]   (default: this folder)
set -euo pipefail
out=${1:-$(cd "$(dirname "$0")" && pwd)}
cd "$out"
ff() { ffmpeg -v error -nostdin -y "$@"; }
colour() {  # colour SIZE FRAMES
  echo "nullsrc=s=$1:r=10,trim=end_frame=$2,format=gbrp,geq=r='5*N':g='250-5*N':b='if(lt(Y,H/2),40,200)'"
}
ff -f lavfi -i "$(colour 18x10 30)" -c:v ffv1 -pix_fmt bgr0 lossless.avi
for fmt in 8:pal8 16:rgb555le 24:bgr24 32:bgra; do
  ff -f lavfi -i "$(colour 10x6 10)" -c:v rawvideo -pix_fmt "${fmt#*:}" "raw${fmt%%:*}.avi"
done
# ffmpeg warns that 1-bit rawvideo in AVI is unusual; it writes a plain 1-bit DIB stream.
ff -f lavfi -i "nullsrc=s=16x8:r=10,trim=end_frame=10,format=gray,geq=lum='if(lt(X,N),255,0)'" \
  -c:v rawvideo -pix_fmt monow raw1.avi 2>/dev/null
ff -f lavfi -i "$(colour 32x24 48)" -c:v mpeg4 -g 12 -bf 0 -q:v 2 -pix_fmt yuv420p gop12.avi
ff -f lavfi -i "$(colour 32x24 48)" -c:v mpeg4 -g 12 -bf 2 -q:v 2 -pix_fmt yuv420p nocount.mkv
ff -f lavfi -i "nullsrc=s=16x8:r=10,trim=end_frame=1,format=gray" -c:v ffv1 one.mkv
ff -i one.mkv -c copy -bsf:v "setts=duration=1" short.mkv
rm one.mkv
ff -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.2" -c:a pcm_u8 audio.avi
movi=$(grep -abo movi raw24.avi | head -1 | cut -d: -f1)
size=$(stat -c %s raw24.avi)
head -c $(((movi + size) / 2)) raw24.avi > truncated.avi
