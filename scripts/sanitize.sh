#!/bin/bash
# Builds every test program with AddressSanitizer and UndefinedBehaviorSanitizer
# (gcc, build tree build-asan) and runs them all. Exits non-zero when a build,
# a test or a sanitizer fails.
#   bash scripts/sanitize.sh [ctest arguments, e.g. -R db]
# Leaks inside Firebird's own libraries (client, engine, character sets) are
# suppressed by scripts/lsan.supp; everything else is reported.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
bash scripts/setup-deps.sh

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_WERROR=ON -DTOLVANE_BENCH=OFF \
  "${launcher[@]}" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "${JOBS:-$(nproc)}"

source scripts/firebird-env.sh
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$repo/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure "$@"
