#!/bin/bash
# Starts tolvane-screenshots (the program with a hook that takes pictures,
# tools/screenshots/) on the demo environment under Xvfb; it saves pictures of
# the login window, the converter window, the create-as-party dialog, the
# help window, the window "Kandidaten" with a proposal taken into the
# converter window and the result of a list converted in the window (then
# discarded), then ends. Usage: scripts/screenshots.sh [folder]
# (default build/screenshots); SCREENSHOTS_DISPLAY=N takes the display :N
# instead of the first free one. Builds the programs and the demo environment
# first (scripts/demo.sh with DEMO_NO_START=1).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$repo/build/screenshots}")"
mkdir -p "$out"
DEMO_NO_START=1 bash "$repo/scripts/demo.sh" > /dev/null

demo="$repo/demo"
export TARVELO_MACHINE_REG="$demo/machine.reg"
export XDG_CONFIG_HOME="$demo/home"
export XDG_RUNTIME_DIR="$demo/runtime"
source "$repo/scripts/firebird-env.sh"
display=(-a)
[ -n "${SCREENSHOTS_DISPLAY:-}" ] && display=(-n "$SCREENSHOTS_DISPLAY")
TOLVANE_SCREENSHOTS="$out" QT_QPA_PLATFORM=xcb \
  timeout 120 xvfb-run "${display[@]}" -s "-screen 0 1280x1024x24" "$demo/program/tolvane-screenshots"
ls "$out"/login.png "$out"/converter.png "$out"/create-as-party.png "$out"/help.png "$out"/candidates.png \
  "$out"/candidate-taken.png "$out"/list.png
