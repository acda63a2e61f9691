#!/bin/bash
# Takes pictures of the controls (a lookup edit with its drop-down open over
# demo objects, a combo box, a float edit), of the login window with its list
# of users, of the journal window and of a conversion taken back there under
# Xvfb, with tolvane-screenshots --controls on a fresh demo database. Usage:
# scripts/screenshots-controls.sh [folder] (default build/screenshots);
# SCREENSHOTS_DISPLAY=N takes the display :N instead of the first free one.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$repo/build/screenshots}")"
mkdir -p "$out"
[ -d "$repo/build" ] || cmake -S "$repo" -B "$repo/build"
cmake --build "$repo/build" -j2 --target tolvane-screenshots
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
TOLVANE_FORCED_WRITES=off bash "$repo/scripts/create-db.sh" "$work/tarvelo.fdb" 300 > /dev/null
source "$repo/scripts/firebird-env.sh"
display=(-a)
[ -n "${SCREENSHOTS_DISPLAY:-}" ] && display=(-n "$SCREENSHOTS_DISPLAY")
TOLVANE_SCREENSHOTS="$out" QT_QPA_PLATFORM=xcb \
  timeout 120 xvfb-run "${display[@]}" -s "-screen 0 1024x768x24" \
  "$repo/build/tolvane-screenshots" --controls "$work/tarvelo.fdb"
ls "$out"/controls.png "$out"/controls-lookup.png "$out"/controls-combo.png "$out"/login.png \
  "$out"/login-users.png "$out"/journal.png "$out"/journal-revert.png "$out"/journal-reverted.png
