#!/bin/bash
# Lays out every C++ source of the project as .clang-format says.
# With --check, changes nothing and fails when a file is not laid out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh
mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'tools/*.cpp' 'tools/*.h')
if [ "${1:-}" = "--check" ]; then
    clang-format --dry-run --Werror "${files[@]}"
else
    clang-format -i "${files[@]}"
fi
