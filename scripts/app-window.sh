#!/usr/bin/env bash
# Opt-in check that the program opens real windows: under a virtual X server it starts the program
# without a file (the main window) and with a small PDF (the compact command-line window), finds
# each window by its title, captures it and ends what it started. Prints one line per window:
#   main: ok 781x519
#   cmdline: ok 424x223
# or what differs. QS_APP names the program to start (default ./run.sh, which builds it first).
# scripts/app-desktop.sh runs the windows under a window manager and checks what a person sees.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
app="${QS_APP:-./run.sh}"
out="${QS_WINDOW_DIR:-$(mktemp -d)}"
pdf="$out/window.pdf"
# A one-page PDF with one small uncompressed image.
python3 "$here/scripts/make-window-pdf.py" "$pdf"

check() {  # label expected-size [args...]
  local label="$1" want="$2"
  shift 2
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    "$1" "${@:4}" >/dev/null 2>&1 &
    pid=$!
    size=""
    for _ in $(seq 1 600); do
      line=$(xwininfo -root -tree 2>/dev/null | grep "\"Quendal Sarnolo 1.0.1.3\"" | head -1)
      if [ -n "$line" ]; then
        id=$(echo "$line" | awk "{print \$1}")
        size=$(echo "$line" | grep -o "[0-9]*x[0-9]*+" | head -1 | tr -d "+")
        import -window "$id" "$3/$2.png" 2>/dev/null
        break
      fi
      sleep 0.5
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    echo "$size"
  ' _ "$app" "$label" "$out" "$@" > "$out/$label.size"
  local got
  got=$(tail -1 "$out/$label.size")
  if [ "$got" = "$want" ]; then
    echo "$label: ok $got"
  else
    echo "$label: expected $want, found '${got:-no window}'"
  fi
}

check main 781x519
check cmdline 424x223 "$pdf"
