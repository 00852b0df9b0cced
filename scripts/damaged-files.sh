#!/usr/bin/env bash
# Opt-in: every file of the shared corpus's damaged/ folder (small files that declare far more than
# they hold), each run timed and its peak memory taken, against the bound its name gives it (the
# table below; the first pattern that matches wins, so a file dropped in the folder later gets the
# bound of its kind, or the default).
#
# PDF files go along both of the program's roads: the PDF engine alone (bench_pdf_extract --list, in
# each of its four modes) and the application's "Extract && Save" (bench_app_extract --out DIR, in
# the images' own encoding and with --save-as png). Every other file is read
# through the imaging engine's I/O component and written to every output format (bench_qx_convert);
# GIF files are read at their first and last frame.
#
# A run passes when it ends by itself within its bound: a crash, a kill or a run over the time or
# the memory bound fails. The time bound is on wall seconds, as a person waits them (the processor
# seconds are shown beside them: on a loaded machine the two part). A run's own result (an image written, refused or failed) does not count,
# except where the table asks for a refusal: then a run that reads the picture fails too.
# Prints one line per run (seconds, peak MiB, bound, result) and the totals; exit code 1 when any
# run failed.
# Usage: scripts/damaged-files.sh [BUILD_DIR] [FOLDER]   (defaults: build/ and the corpus's damaged/)
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$here/build}
corpus=${2:-$here/../shared/corpus/damaged}

# pattern  seconds  MiB  expectation ("-" any ending, "refused" the picture must be refused)
# The readers' byte limit is 792 MiB; with the program's own base of about 40 MiB that is 832.
bounds=(
  "jb2-*.pdf  10  832  -"        # JBIG2 page and region cases: a page up to the byte limit
  "*.pdf       2  200  -"        # bombs and other small hostile PDF files: no big picture
  "raw-*       2  200  refused"  # camera RAW headers with no data behind them
  "emf-*      10  832  -"        # metafiles: drawing costs what the records ask
  "*          10  832  -"        # image files
)

if [ ! -d "$corpus" ]; then
  echo "damaged-files: no corpus at $corpus, skipped"
  exit 0
fi
qx="$build/bench/bench_qx_convert"
pdfx="$build/bench/bench_pdf_extract"
appx="$build/bench/bench_app_extract"
for tool in "$qx" "$pdfx" "$appx"; do
  if [ ! -x "$tool" ]; then
    echo "damaged-files: $tool is missing (build the bench targets)" >&2
    exit 2
  fi
done
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d /tmp/qs-damaged.XXXXXX)
trap 'rm -rf "$work"' EXIT
formats=(jpg tif bmp gif png tga pcx dcx ico pdf ps)
runs=0 bad=0
limit_s=0 limit_mib=0 expect=-

# bound_for NAME: sets limit_s, limit_mib and expect from the first row whose pattern matches.
bound_for() {
  local row pattern
  for row in "${bounds[@]}"; do
    read -r pattern limit_s limit_mib expect _ <<<"$row"
    # shellcheck disable=SC2053
    [[ $1 == $pattern ]] && return 0
  done
}

# run NAME TOOL ARGS...: one run under /usr/bin/time, killed after four times its time bound.
run() {
  local name=$1 rc secs kib user sys mib verdict kill_after=$((limit_s * 4 > 20 ? limit_s * 4 : 20))
  shift
  runs=$((runs + 1))
  timeout -s KILL "$kill_after" /usr/bin/time -f '%e %M %U %S' -o "$work/time" "$@" >"$work/out" 2>&1 </dev/null
  rc=$?
  read -r secs kib user sys <"$work/time" 2>/dev/null || { secs=?; kib=0; }
  [ "$secs" = "Command" ] && read -r secs kib user sys < <(tail -n 1 "$work/time")
  mib=$((${kib:-0} / 1024))
  verdict=ok
  if [ "$rc" -eq 137 ]; then
    verdict="FAIL (killed after ${kill_after} s)"
  elif [ "$rc" -gt 1 ]; then
    verdict="FAIL (exit $rc)"
  elif awk -v s="$secs" -v l="$limit_s" 'BEGIN { exit !(s + 0 > l) }'; then
    verdict="FAIL (over ${limit_s} s)"
  elif [ "$mib" -gt "$limit_mib" ]; then
    verdict="FAIL (over ${limit_mib} MiB)"
  elif [ "$expect" = refused ] && [ "$rc" -eq 0 ]; then
    verdict="FAIL (not refused)"
  fi
  [ "$verdict" != ok ] && bad=$((bad + 1))
  printf '%-48s %6s s (cpu %6s s) %6d MiB  bound %2s s %4s MiB  %s  %s\n' "$name" "$secs" \
    "$(awk -v u="${user:-0}" -v s="${sys:-0}" 'BEGIN { printf "%.2f", u + s }')" "$mib" "$limit_s" "$limit_mib" "$verdict" \
    "$(grep -v '^QStandardPaths' "$work/out" | head -c 100 | tr '\n\t' '  ')"
}

for file in "$corpus"/*; do
  [ -f "$file" ] || continue
  base=$(basename "$file")
  bound_for "$base"
  case "$base" in
  *.pdf)
    for mode in 1 2 3 4; do
      run "$base P mode $mode" "$pdfx" --mode "$mode" --list "$file"
    done
    for save in "" png; do
      rm -rf "$work/app" && mkdir -p "$work/app"
      run "$base A${save:+ $save}" "$appx" --out "$work/app" ${save:+--save-as "$save"} "$file"
    done
    rm -rf "$work/app"
    continue
    ;;
  esac
  pages=(0)
  case "$base" in *.gif) pages=(0 -1) ;; esac
  for page in "${pages[@]}"; do
    run "$base page $page read" "$qx" --info --page "$page" "$file"
    for fmt in "${formats[@]}"; do
      run "$base page $page -> $fmt" "$qx" --page "$page" "$file" "$work/out.$fmt"
      rm -f "$work/out.$fmt"
    done
  done
done
echo "damaged-files: $runs runs, $bad failed"
[ "$bad" -eq 0 ]
