#!/usr/bin/env bash
# Opt-in: every PDF of the shared corpus through the application's "Extract && Save" (bench_app_extract),
# one run per file under a time limit. A file passes when the program ends by itself (no crash, no
# hang), reports failed=0, and its folder holds one file per image the engine found, each one read by
# ImageMagick's identify (a picture wider or higher than the 16384 pixels of ImageMagick's own size
# policy, which identify refuses without a word, is counted apart by the size file(1) reads).
# Encrypted files get their user password from the corpus's PASSWORDS.tsv.
# Prints one line per file that does not pass and the totals; exit code 1 when any file failed.
# Usage: scripts/corpus-app.sh [BUILD_DIR] [WORK_DIR] [SECONDS_PER_FILE] [--save-as FMT]
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$here/build}
work=${2:-$(mktemp -d /tmp/qs-corpus-app.XXXXXX)}
limit=${3:-120}
shift $(( $# < 3 ? $# : 3 ))
extra=("$@")
corpus="$here/../shared/corpus/pdf"
tool="$build/bench/bench_app_extract"
if [ ! -d "$corpus" ]; then
  echo "corpus-app: no corpus at $corpus, skipped"
  exit 0
fi
if [ ! -x "$tool" ]; then
  echo "corpus-app: $tool is missing (build the bench_app_extract target)" >&2
  exit 2
fi
export QT_QPA_PLATFORM=offscreen
files=0 images=0 written=0 bad=0 crashed=0 hung=0 failedimgs=0 unreadable=0 notadded=0 oversize=0
start=$(date +%s)
while IFS= read -r -d '' pdf; do
  rel=${pdf#"$corpus/"}
  files=$((files + 1))
  pw=$(awk -F'\t' -v f="$rel" '$1 == f { print $2 }' "$corpus/PASSWORDS.tsv")
  out="$work/$files"
  rm -rf "$out"
  args=(--out "$out")
  [ -n "$pw" ] && args+=(--password "$pw")
  line=$(timeout "$limit" "$tool" "${args[@]}" "${extra[@]}" "$pdf" 2>/dev/null | tail -n 1)
  rc=${PIPESTATUS[0]}
  if [ "$rc" -eq 124 ]; then
    echo "HANG    $rel"; hung=$((hung + 1)); bad=$((bad + 1)); continue
  elif [ "$rc" -ge 128 ]; then
    echo "CRASH   $rel (signal $((rc - 128)))"; crashed=$((crashed + 1)); bad=$((bad + 1)); continue
  fi
  case "$line" in
    *error=not-added*) notadded=$((notadded + 1)); continue ;;  # the engine does not open it
  esac
  n=$(sed -n 's/.* images=\([0-9]*\) .*/\1/p' <<<"$line")
  w=$(sed -n 's/.* written=\([0-9]*\) .*/\1/p' <<<"$line")
  f=$(sed -n 's/.* failed=\([0-9]*\) .*/\1/p' <<<"$line")
  n=${n:-0} w=${w:-0} f=${f:-0}
  images=$((images + n)) written=$((written + w)) failedimgs=$((failedimgs + f))
  found=0 unread=0
  if [ -d "$out" ]; then
    while IFS= read -r -d '' img; do
      found=$((found + 1))
      /usr/bin/identify "$img" >/dev/null 2>&1 && continue
      if file -b "$img" | grep -Eq '(^|[^0-9])(1[6-9][0-9]{3}|[2-9][0-9]{4}|[0-9]{6,}) ?x ?[0-9]+|[0-9]+ ?x ?(1[6-9][0-9]{3}|[2-9][0-9]{4}|[0-9]{6,})'; then
        oversize=$((oversize + 1))
      else
        unread=$((unread + 1))
      fi
    done < <(find "$out" -type f -print0)
  fi
  unreadable=$((unreadable + unread))
  if [ "$f" -ne 0 ] || [ "$found" -ne "$n" ] || [ "$unread" -ne 0 ]; then
    echo "FAIL    $rel images=$n written=$w failed=$f files=$found unreadable=$unread"
    bad=$((bad + 1))
  fi
done < <(find "$corpus" -name '*.pdf' -type f -print0 | sort -z)
echo "files=$files not-added=$notadded images=$images written=$written failed=$failedimgs" \
     "unreadable=$unreadable beyond-identify-policy=$oversize crashed=$crashed hung=$hung bad-files=$bad seconds=$(( $(date +%s) - start ))"
[ "$bad" -eq 0 ]
