#!/usr/bin/env bash
# Makes the encrypted fixtures of the document tests with qpdf (Debian package qpdf) from one
# small plain document: every standard security handler revision from 2 to 6.
# Run from anywhere: ./make_encrypted.sh
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A one-page document with a content stream, a metadata stream and a title; qpdf writes the
# cross-reference table itself (the offsets here are not exact, hence --no-warn and exit code 3).
cat > "$tmp/plain.pdf" <<'PDF'
%PDF-1.7
1 0 obj
<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>
endobj
2 0 obj
<< /Type /Pages /Count 1 /Kids [3 0 R] >>
endobj
3 0 obj
<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>
endobj
4 0 obj
<< /Length 26 >>
stream
BT /F1 12 Tf (Hello) Tj ET
endstream
endobj
5 0 obj
<< /Type /Metadata /Subtype /XML /Length 22 >>
stream
<x:xmpmeta>meta</x:xmpmeta>
endstream
endobj
6 0 obj
<< /Title (Secret title) >>
endobj
trailer
<< /Root 1 0 R /Info 6 0 R /Size 7 >>
%%EOF
PDF
qpdf --no-warn --static-id "$tmp/plain.pdf" "$tmp/base.pdf" || [ $? -eq 3 ]

enc() {  # output, then the qpdf arguments
    local out=$1
    shift
    qpdf --static-id --static-aes-iv --allow-weak-crypto "$tmp/base.pdf" "$out" "$@"
}
enc rc4-40.pdf --encrypt user owner 40 --
enc rc4-128.pdf --encrypt user owner 128 --use-aes=n --
enc aes-128.pdf --encrypt user owner 128 --use-aes=y --
enc aes-128-cleartext-metadata.pdf --encrypt user owner 128 --use-aes=y --cleartext-metadata --
enc aes-256-r5.pdf --encrypt user owner 256 --force-R5 --
enc aes-256.pdf --encrypt user owner 256 --
enc aes-256-objstm.pdf --object-streams=generate --encrypt user owner 256 --
enc aes-128-empty-user.pdf --encrypt "" owner 128 --use-aes=y --
# A password outside ASCII: revisions 5 and 6 take it as UTF-8.
enc aes-256-utf8.pdf --encrypt "pässwörd" "Öwner" 256 --

# Revision 5 and 6 passwords are hashed after SASLprep and cut to 127 bytes; qpdf does neither,
# so these files are made with the prepared bytes, given in hex.
hexof() { printf '%s' "$1" | od -An -v -tx1 | tr -d ' \n'; }
a126=$(printf 'a%.0s' $(seq 126))
# R6: user "café" with a precomposed é, owner "pass word" with a plain space.
enc aes-256-saslprep.pdf --password-mode=hex-bytes \
    --encrypt "$(hexof 'café')" "$(hexof 'pass word')" 256 --
# R5: user a space and 126 "a" (a 200-byte password prepared and cut), owner "a", BEL, "b"
# (a control character SASLprep prohibits, so it is hashed as given).
enc aes-256-r5-saslprep.pdf --password-mode=hex-bytes \
    --encrypt "$(hexof " $a126")" "$(hexof $'a\ab')" 256 --force-R5 --
