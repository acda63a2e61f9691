#!/bin/bash
# Installs every Debian 12 package Tolvane needs to build, run and test.
# Idempotent: when everything is installed it only checks and returns.
set -euo pipefail

packages=(
  # build
  cmake make g++ pkg-config ccache
  # Qt 6 Widgets (with the offscreen platform for tests)
  qt6-base-dev
  # Firebird 3: client library and header, embedded engine, isql-fb/gbak/gsec,
  # and the server binary the network tests start on loopback
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing and sanitizers (scripts/fuzz.sh)
  clang libclang-rt-14-dev
  # the code layout (scripts/format.sh)
  clang-format
  # a display for window tests and screenshots
  xvfb xauth imagemagick
  # the Debian package (scripts/package.sh) and its check: dpkg-shlibdeps and
  # file (CPack finds the dependencies with them), lintian, the checks of the
  # desktop entry, the icon and the manual pages
  dpkg-dev file lintian desktop-file-utils librsvg2-bin man-db
  # the program as a clerk uses it: a window manager, real key presses and
  # clicks through the X server, window queries
  openbox xdotool x11-utils
  # Qt's own German texts (standard buttons, file dialog)
  qt6-translations-l10n
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
