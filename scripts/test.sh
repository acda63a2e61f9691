#!/bin/bash
# Checks the code layout, builds everything (program, tests, benchmarks) with
# warnings as errors and runs all tests. Exits non-zero when anything fails.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
bash scripts/setup-deps.sh
# The code layout is part of the build: a source not laid out fails here.
bash scripts/format.sh --check

jobs="${JOBS:-$(nproc)}"
cmake -S . -B build -DTOLVANE_WERROR=ON -DTOLVANE_BENCH=ON
cmake --build build -j "$jobs"
source scripts/firebird-env.sh
ctest --test-dir build --output-on-failure -j "$jobs"
