#!/usr/bin/env bash
# Opt-in check that the platform layer shows on a real display what the program drew: under a
# virtual X server, `bench_ui_probe --show` opens a form whose control paints a known pattern
# (partly in WM_PAINT, partly at once, inside a client edge, beside a scroll bar), has
# ImageMagick's `import` capture the screen, and compares the pattern's points; then
# `bench_view_screenshot --show` does the same for the single-image view at 200 % with scroll bars,
# and `bench_vect_screenshot --show` for a vector view with objects, a selection and an open memo
# editor.
# Prints "screenshot: ok" or the points that differ (exit status 1).
#   scripts/ui-screenshot.sh [build-dir]     (default: build; the probe is built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

for tool in /usr/bin/xvfb-run /usr/bin/import; do
  if [ ! -x "$tool" ]; then
    echo "ui-screenshot: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 2
  fi
done
if [ ! -x "$build/bench/bench_ui_probe" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target bench_ui_probe >/dev/null
fi
for probe in bench_view_screenshot bench_vect_screenshot; do
  if [ ! -x "$build/bench/$probe" ]; then
    cmake -S . -B "$build" -G Ninja >/dev/null
    cmake --build "$build" --target "$probe" >/dev/null
  fi
done

shot=$(mktemp --suffix=.png)
trap 'rm -f "$shot"' EXIT
# The probe runs the capture itself once its window is up and painted, with the path given.
QT_QPA_PLATFORM=xcb /usr/bin/xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bench/bench_ui_probe" --show --import /usr/bin/import --shot "$shot"
# The single-image view: a known image at 200 % with both scroll bars, then scrolled.
QT_QPA_PLATFORM=xcb /usr/bin/xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bench/bench_view_screenshot" --show --import /usr/bin/import --shot "$shot"
# The vector view: objects, the grips of the selected box and an open memo editor.
QT_QPA_PLATFORM=xcb /usr/bin/xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bench/bench_vect_screenshot" --show --import /usr/bin/import --shot "$shot"
