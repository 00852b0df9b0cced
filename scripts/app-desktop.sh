#!/usr/bin/env bash
# Opt-in check of the program's windows as a person meets them: a virtual X server with a small
# window manager (openbox), the program started as a person starts it, keys sent with xdotool,
# and screenshots read back. Prints one line per finding, for example
#   main: 781x519, headers shown (dark header text 412 px), not maximisable
#   cmdline: 424x223, label contrast 9.8:1
#   preview: maximised, frame on screen (title bar top at y=0)
#   context menu: submenu opens and closes (popups 1, after Right 2, after Left 1), PNG saved
# The screenshots stay in QS_WINDOW_DIR (default: a new temporary folder), named in the output.
# QS_APP names the program (default ./run.sh, which builds it first); QS_DISPLAY the display
# number to use (default :57).
# QS_FIRST_FRAME_PDF, when set, names a PDF with many images (20 or more keep the grid busy): the
# preview of it is then watched through the screen's frame buffer every 2 ms from the moment it is
# asked for. Its first frames must not show the grid laid out at the designed size in the top-left
# corner of a black window, and its client area must be painted soon after the window manager
# draws its frame:
#   first frames: preview up at 612 ms, painted 58 ms later, 0 frames at the designed size: ok
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
app="${QS_APP:-./run.sh}"
out="${QS_WINDOW_DIR:-$(mktemp -d)}"
mkdir -p "$out"
display="${QS_DISPLAY:-:57}"
for tool in Xvfb openbox xdotool xprop xwininfo import; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh installs it)"; exit 1; }
done

pdf="$out/window.pdf"
# A one-page PDF with one small uncompressed image.
python3 "$here/scripts/make-window-pdf.py" "$pdf"

export DISPLAY="$display"
# -fbdir: the screen is also a file (XWD), which can be copied far faster than a screenshot is taken.
mkdir -p "$out/fb"
Xvfb "$display" -screen 0 1280x1024x24 -fbdir "$out/fb" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
openbox_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 1 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
openbox_pid=$!
sleep 1

# find_window TITLE: the id of the program's window with that exact title (waits up to 30 s).
find_window() {
  local id pattern
  pattern=$(printf '%s' "$1" | sed 's/[][().*+?^$|\\]/\\&/g')
  for _ in $(seq 1 300); do
    id=$(xdotool search --onlyvisible --name "^$pattern\$" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
# Client size WxH and absolute position X Y of a window.
geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print w "x" h, x, y}'; }
start_app() {
  "$app" "$@" >"$out/app.log" 2>&1 &
  app_pid=$!
}
stop_app() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  wait "$app_pid" 2>/dev/null
  app_pid=""
}

title="Quendal Sarnolo 1.0.1.3"

# ---- the main window ----
start_app
if id=$(find_window "$title"); then
  sleep 1
  read -r size x y <<<"$(geometry "$id")"
  import -window root "$out/main.png" 2>/dev/null
  # The list sits at 10,143 of the client area; its header row is the first 18 pixels.
  headers=$(/usr/bin/python3 - "$out/main.png" "$x" "$y" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("L")
x, y = int(sys.argv[2]), int(sys.argv[3])
dark = sum(1 for yy in range(y + 145, y + 160) for xx in range(x + 12, x + 760) if im.getpixel((xx, yy)) < 90)
print(dark)
PY
)
  actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS 2>/dev/null)
  if echo "$actions" | grep -q MAXIMIZE; then maxim="maximisable"; else maxim="not maximisable"; fi
  # Asked to maximise anyway, the window keeps its size.
  xdotool windowstate --add MAXIMIZED_VERT "$id" 2>/dev/null
  xdotool windowstate --add MAXIMIZED_HORZ "$id" 2>/dev/null
  sleep 0.5
  read -r after _ _ <<<"$(geometry "$id")"
  [ "$headers" -gt 100 ] && shown="headers shown" || shown="NO HEADERS"
  echo "main: $size, $shown (dark header text $headers px), $maxim, after a maximise request $after ($out/main.png)"
else
  echo "main: no window"
fi
stop_app

# ---- the compact command-line window, then the preview ----
start_app "$pdf"
if id=$(find_window "$title"); then
  sleep 0.3
  read -r size x y <<<"$(geometry "$id")"
  import -window "$id" "$out/cmdline.png" 2>/dev/null
  # LabelSource: client 41,114 .. 399,144 (group box at 22,104, label at 19,10 inside it).
  contrast=$(/usr/bin/python3 - "$out/cmdline.png" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
def lum(p):
    def c(v):
        v /= 255
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = p
    return 0.2126 * c(r) + 0.7152 * c(g) + 0.0722 * c(b)
px = sorted(lum(im.getpixel((x, y))) for y in range(114, 144) for x in range(41, 250))
background = px[len(px) // 2]   # most of the box is background
text = px[-5]                   # the brightest ink
print("%.1f" % ((max(text, background) + 0.05) / (min(text, background) + 0.05)))
PY
)
  echo "cmdline: $size, label contrast $contrast:1 ($out/cmdline.png)"
  # The question "Preview image(s) before saving?": Yes.
  if q=$(find_window "Confirm"); then
    sleep 0.3
    xdotool windowactivate --sync "$q" 2>/dev/null
    xdotool key --window "$q" Return 2>/dev/null
  fi
  if p=$(find_window "Preview & Save Extracted Image(s)"); then
    sleep 1.5
    state=$(xprop -id "$p" _NET_WM_STATE 2>/dev/null)
    extents=$(xprop -id "$p" _NET_FRAME_EXTENTS 2>/dev/null | sed 's/.*= //')
    read -r psize px py <<<"$(geometry "$p")"
    top=$(echo "$extents" | awk -F', ' '{print $3}')
    frame_top=$((py - ${top:-0}))
    import -window root "$out/preview.png" 2>/dev/null
    echo "$state" | grep -q MAXIMIZED_VERT && m="maximised" || m="NOT maximised"
    [ "$frame_top" -ge 0 ] && f="frame on screen" || f="FRAME OFF SCREEN"
    echo "preview: $m, $f (title bar top at y=$frame_top, client $psize at $px,$py) ($out/preview.png)"
    # The context menu of the thumbnail: "Save Selected As" opens a submenu of its own (a second
    # popup window beside the menu) on Right, Left closes it, and PNG in it saves the image.
    # A key sent with --window can stay down when the send fails: let go of Return first.
    xdotool keyup Return 2>/dev/null
    popups() { xdotool search --onlyvisible --class quendal-sarnolo 2>/dev/null |
      while read -r w; do xwininfo -id "$w" | grep -q 'Override Redirect State: yes' && echo "$w"; done | wc -l; }
    xdotool mousemove $((px + 80)) $((py + 150)) click 3
    sleep 0.8
    menus_top=$(popups)
    xdotool key Down Down Right
    sleep 0.5
    menus_sub=$(popups)
    import -window root "$out/submenu.png" 2>/dev/null
    xdotool key Left
    sleep 0.5
    menus_left=$(popups)
    xdotool key Right Down Down Down Down Down Return
    saved="$out/saved"
    mkdir -p "$saved"
    if s=$(find_window "Save Path:"); then
      sleep 0.5
      xdotool windowactivate --sync "$s" 2>/dev/null
      xdotool type --delay 20 "$saved"
      xdotool key Return
      find_window "Information" >/dev/null && { sleep 0.3; xdotool key n; }
    fi
    png=$(find "$saved" -name '*.png' | head -1)
    [ "$menus_top/$menus_sub/$menus_left" = "1/2/1" ] && sm="submenu opens and closes" || sm="SUBMENU WRONG"
    [ -n "$png" ] && sv="PNG saved" || sv="NO PNG SAVED"
    echo "context menu: $sm (popups $menus_top, after Right $menus_sub, after Left $menus_left), $sv ($out/submenu.png)"
  else
    echo "preview: no window"
  fi
else
  echo "cmdline: no window"
fi
stop_app


# ---- the preview's first frames (opt-in) ----
first_pdf="${QS_FIRST_FRAME_PDF:-}"
[ -n "$first_pdf" ] || exit 0
mkdir -p "$out/frames"
start_app "$first_pdf"
if q=$(find_window "Confirm"); then
  sleep 0.3
  xdotool windowactivate --sync "$q" 2>/dev/null
  xdotool key --window "$q" Return 2>/dev/null
  /usr/bin/python3 - "$out/fb/Xvfb_screen0" "$out/frames" "${QS_FIRST_FRAME_MS:-250}" <<'PY'
import mmap, os, struct, sys, time
from PIL import Image
path, folder, limit = sys.argv[1], sys.argv[2], float(sys.argv[3])
m = mmap.mmap(os.open(path, os.O_RDONLY), 0, access=mmap.ACCESS_READ)
header = struct.unpack(">I", m[0:4])[0]
width, height = struct.unpack(">II", m[16:24])
stride = struct.unpack(">I", m[48:52])[0]
start = header + struct.unpack(">I", m[76:80])[0] * 12
def lum(x, y):
    o = start + y * stride + x * 4
    return max(m[o], m[o + 1], m[o + 2])
shots = {}
def save(name):
    shots[name] = m[start:start + stride * height]  # a quick copy; the pictures are written at the end
# Points of the client area clear of the centred command-line window; the designed client area
# (1076 x 492 below the toolbar) at the left and the strip right of it, in the same rows.
client = [(x, y) for x in range(40, width, 80) for y in range(60, height, 80)
          if not (400 <= x <= 860 and 390 <= y <= 630)]
designed = [(x, y) for x in range(40, 1000, 120) for y in range(100, 420, 80)]
beyond = [(x, y) for x in range(1120, width - 10, 40) for y in range(100, 420, 80)]
t0 = time.time()
up_at = painted_at = None
partial = 0
while time.time() - t0 < 20 and painted_at is None:
    t = (time.time() - t0) * 1000
    # The maximised preview's title bar runs across the top of the otherwise black screen.
    if sum(1 for x in range(0, width, 16) if lum(x, 9) > 30) > width // 160:
        if up_at is None:
            up_at = t
            save("first-up.png")
        black = sum(1 for p in client if lum(*p) < 8)
        # Thumbnails have black in them too: most of the one painted and all but a little of the
        # other black.
        lit = sum(1 for p in designed if lum(*p) >= 8)
        dark = sum(1 for p in beyond if lum(*p) < 8)
        if lit * 4 >= len(designed) * 3 and dark * 10 >= len(beyond) * 9:
            if partial == 0:
                save("designed-size.png")
            partial += 1
        if black <= len(client) // 10:
            painted_at = t
            save("painted.png")
    time.sleep(0.002)
for name, pixels in shots.items():
    Image.frombuffer("RGBX", (width, height), pixels, "raw", "BGRX", stride, 1).convert("RGB").save(
        os.path.join(folder, name))
if up_at is None:
    print("first frames: the preview never came up (%s)" % folder)
elif painted_at is None:
    print("first frames: preview up at %.0f ms, NEVER PAINTED (%s)" % (up_at, folder))
else:
    late = painted_at - up_at
    verdict = "ok" if partial == 0 and late <= limit else "FAULT"
    print("first frames: preview up at %.0f ms, painted %.0f ms later, %d frames at the designed size: %s (%s)"
          % (up_at, late, partial, verdict, folder))
PY
else
  echo "first frames: no question"
fi
stop_app
