#!/bin/bash
# Builds the Debian package of Tolvane: scripts/package.sh [build-folder]
# (default build/, configured here when it is not yet). The package is made
# by CPack from the project's install rules, with its dependencies found in
# the binaries by dpkg-shlibdeps and its version from the project; lintian
# checks it. Prints the path of the .deb on its last line.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$repo/build}")"
cd "$repo"
bash scripts/setup-deps.sh >&2

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DTOLVANE_WERROR=ON >&2
fi
# What the package installs, and nothing else (installing builds nothing).
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target tolvane tolvane-batch tolvane_docs >&2

rm -rf "$build/package"
(cd "$build" && cpack -G DEB) >&2
deb="$(ls "$build"/package/tolvane_*.deb)"

# The changelog's newest entry is this version.
changelog_version="$(dpkg-parsechangelog -l packaging/changelog -S Version)"
package_version="$(dpkg-deb -f "$deb" Version)"
if [ "$changelog_version" != "$package_version" ]; then
  echo "package.sh: packaging/changelog begins with $changelog_version, the project is $package_version" >&2
  exit 1
fi

# Errors fail the build; warnings are shown.
lintian_out="$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)"
[ -n "$lintian_out" ] && echo "$lintian_out" >&2
if grep -q '^E: ' <<< "$lintian_out"; then
  echo "package.sh: lintian reports errors for $deb" >&2
  exit 1
fi
echo "$deb"
