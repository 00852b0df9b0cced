#!/usr/bin/env bash
# Opt-in: builds every supported configuration, one after another, each in its own folder under
# build-matrix/, and reports which pass. CI does not run this (one full build is enough there);
# run it before landing a change to the build or to code that compilers judge differently.
#   scripts/build-matrix.sh              all configurations
#   scripts/build-matrix.sh gcc-release  only the named ones
set -uo pipefail
cd "$(dirname "$0")/.."

configs=(
  "gcc-default|gcc|g++|"
  "gcc-release|gcc|g++|-DCMAKE_BUILD_TYPE=Release"
  "gcc-debug|gcc|g++|-DCMAKE_BUILD_TYPE=Debug"
  "gcc-sanitize|gcc|g++|-DQS_SANITIZE=ON -DQS_BENCH=OFF"
  "clang-release|clang|clang++|-DCMAKE_BUILD_TYPE=Release"
  "clang-sanitize|clang|clang++|-DQS_SANITIZE=ON -DQS_BENCH=OFF"
  "clang-fuzz|clang|clang++|-DQS_FUZZ=ON"
)

wanted=("$@")
jobs=$(nproc)
failed=0
results=()
for entry in "${configs[@]}"; do
  IFS='|' read -r name cc cxx flags <<<"$entry"
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then continue; fi
  dir="build-matrix/$name"
  log="$dir.log"
  mkdir -p build-matrix
  start=$(date +%s)
  # shellcheck disable=SC2086
  if CC=$cc CXX=$cxx cmake -S . -B "$dir" -G Ninja $flags >"$log" 2>&1 &&
     cmake --build "$dir" -j "$jobs" >>"$log" 2>&1; then
    status=pass
  else
    status=FAIL
    failed=1
  fi
  secs=$(( $(date +%s) - start ))
  results+=("$(printf '%-16s %-4s %4ss  %s' "$name" "$status" "$secs" "$log")")
  printf '%-16s %-4s %4ss\n' "$name" "$status" "$secs"
done

echo
echo "build matrix:"
printf '  %s\n' "${results[@]}"
if [ "$failed" -ne 0 ]; then
  echo "some configurations failed; their logs say why (grep -n 'error' LOG)"
  exit 1
fi
echo "every configuration builds"
