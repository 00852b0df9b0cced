#!/usr/bin/env bash
# Opt-in: every file of the shared corpus's damaged/ folder (small files that declare far more than
# they hold) read through the I/O component and written to every output format, each run timed and
# its peak memory taken. A run passes when it ends by itself within the time and memory bounds, with
# the picture read or refused (exit 0 or "error=..." with exit 1); a crash, a kill or a run over a
# bound fails. GIF files are read at their first and last frame.
# Prints one line per run (seconds, peak MiB, result) and the totals; exit code 1 when any run failed.
# Usage: scripts/damaged-files.sh [BUILD_DIR] [SECONDS] [MIB]
# The defaults are build/, 10 s and 832 MiB: the readers' byte limit (776 MiB) and the program's own
# base of about 50 MiB.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$here/build}
limit_s=${2:-10}
limit_mib=${3:-832}
corpus="$here/../shared/corpus/damaged"
tool="$build/bench/bench_qx_convert"
if [ ! -d "$corpus" ]; then
  echo "damaged-files: no corpus at $corpus, skipped"
  exit 0
fi
if [ ! -x "$tool" ]; then
  echo "damaged-files: $tool is missing (build the bench_qx_convert target)" >&2
  exit 2
fi
work=$(mktemp -d /tmp/qs-damaged.XXXXXX)
trap 'rm -rf "$work"' EXIT
formats=(jpg tif bmp gif png tga pcx dcx ico pdf ps)
runs=0 bad=0

# run NAME ARGS...: one conversion under /usr/bin/time, killed after four times the time bound.
run() {
  local name=$1 rc secs kib mib verdict
  shift
  runs=$((runs + 1))
  timeout -s KILL $((limit_s * 4)) /usr/bin/time -f '%e %M' -o "$work/time" "$tool" "$@" >"$work/out" 2>&1
  rc=$?
  read -r secs kib <"$work/time" 2>/dev/null || { secs=?; kib=0; }
  [ "$secs" = "Command" ] && read -r secs kib < <(tail -n 1 "$work/time")
  mib=$((${kib:-0} / 1024))
  verdict=ok
  if [ "$rc" -gt 1 ]; then
    verdict="FAIL (exit $rc)"
  elif awk -v s="$secs" -v l="$limit_s" 'BEGIN { exit !(s + 0 > l) }'; then
    verdict="FAIL (over ${limit_s} s)"
  elif [ "$mib" -gt "$limit_mib" ]; then
    verdict="FAIL (over ${limit_mib} MiB)"
  fi
  [ "$verdict" != ok ] && bad=$((bad + 1))
  printf '%-48s %6s s %6d MiB  %s  %s\n' "$name" "$secs" "$mib" "$verdict" "$(head -c 120 "$work/out" | tr '\n' ' ')"
}

for file in "$corpus"/*; do
  [ -f "$file" ] || continue
  base=$(basename "$file")
  pages=(0)
  case "$base" in *.gif) pages=(0 -1) ;; esac
  for page in "${pages[@]}"; do
    run "$base page $page read" --info --page "$page" "$file"
    for fmt in "${formats[@]}"; do
      run "$base page $page -> $fmt" --page "$page" "$file" "$work/out.$fmt"
      rm -f "$work/out.$fmt"
    done
  done
done
echo "damaged-files: $runs runs, $bad failed"
[ "$bad" -eq 0 ]
