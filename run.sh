#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it: ./run.sh [file.pdf]
set -euo pipefail
caller="$PWD"
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)" --target app
args=()
for a in "$@"; do
  case "$a" in
    /*) args+=("$a") ;;
    *) args+=("$caller/$a") ;;
  esac
done
exec ./build/app/quendal-sarnolo "${args[@]}"
