#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   ./test.sh              optimised build with debug info, in build/
#   ./test.sh --sanitize   the same tests under AddressSanitizer and UBSan, in build-asan/
#   ./test.sh -R Pattern   extra arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")"

build=build
cmake_args=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build=build-asan
  cmake_args+=(-DQS_SANITIZE=ON -DQS_BENCH=OFF)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/sanitizers/lsan.supp}
fi

./scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja "${cmake_args[@]}"
cmake --build "$build" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
