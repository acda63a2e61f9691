#!/bin/bash
# Builds the form tests and takes pictures of the controls (a lookup edit with
# its drop-down open over demo objects, a combo box, a float edit) and of the
# login window under Xvfb. Usage: scripts/screenshots-controls.sh [folder]
# (default build/screenshots).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$repo/build/screenshots}")"
mkdir -p "$out"
[ -d "$repo/build" ] || cmake -S "$repo" -B "$repo/build"
cmake --build "$repo/build" -j2 --target test_forms
source "$repo/scripts/firebird-env.sh"
TOLVANE_SCREENSHOTS="$out" TOLVANE_SOURCE_DIR="$repo" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x768x24" \
  "$repo/build/tests/test_forms" --gtest_filter='Screenshots.*'
ls "$out"/*.png
