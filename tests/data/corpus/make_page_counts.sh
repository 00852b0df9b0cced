#!/usr/bin/env bash
# Writes page_counts.tsv: for every PDF of the shared test corpus, the page count that poppler's
# pdfinfo (Debian package poppler-utils) reports, opening encrypted files with the user password
# from the corpus's PASSWORDS.tsv (or the owner password when there is no user password).
# "-" stands for a file pdfinfo cannot open. Usage: ./make_page_counts.sh [corpus/pdf folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
corpus=${1:-$here/../../../../shared/corpus/pdf}
cd "$corpus"
out=$here/page_counts.tsv
printf 'file\tpages\n' > "$out"
find . -name '*.pdf' | sed 's|^\./||' | LC_ALL=C sort | while IFS= read -r f; do
    user=$(awk -F'\t' -v f="$f" '$1 == f { print $2 }' PASSWORDS.tsv)
    owner=$(awk -F'\t' -v f="$f" '$1 == f { print $3 }' PASSWORDS.tsv)
    args=()
    if [ -n "$user" ]; then args=(-upw "$user"); elif [ -n "$owner" ]; then args=(-opw "$owner"); fi
    pages=$(timeout 20 pdfinfo "${args[@]}" "$f" 2>/dev/null | awk '/^Pages:/ { print $2 }' || true)
    printf '%s\t%s\n' "$f" "${pages:--}" >> "$out"
done
