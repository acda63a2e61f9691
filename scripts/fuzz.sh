#!/bin/bash
# Builds the libFuzzer harnesses of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a while.
#   bash scripts/fuzz.sh [seconds per harness, default 600] [harness names...]
# The corpus of a harness grows in build-fuzz/corpus/<name>, seeded from
# tests/fuzz/corpus/<name> when that exists; crashes land in build-fuzz/crashes.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
bash scripts/setup-deps.sh
seconds="${1:-600}"
shift || true

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTOLVANE_FUZZ=ON -DTOLVANE_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}"

harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    harnesses+=("$(basename "$source" .cpp)")
  done
fi
mkdir -p build-fuzz/crashes
for name in "${harnesses[@]}"; do
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
  echo "== $name for ${seconds}s"
  QT_QPA_PLATFORM=offscreen "build-fuzz/tests/fuzz/$name" -max_total_time="$seconds" \
    -artifact_prefix=build-fuzz/crashes/ "$corpus" "${seeds[@]}"
done
