#!/bin/bash
# The Debian package as an office machine gets it (run by ctest as "package"):
# built by scripts/package.sh (lintian without errors), unpacked into a
# throw-away folder with dpkg -x, and its programs run from there without the
# source tree: --help and --version, a first start with nothing set up, then
# the window (offscreen) and a list run against a freshly made database,
# configured from the package's own example files.
#   packaging/check-package.sh [build-folder]
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath -m "${1:-$repo/build}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "check-package: $*" >&2
  exit 1
}
# Runs the window program (the command after the first two arguments) until
# its widget map (TOLVANE_WIDGET_MAP, file $1) holds the line start $2, at most
# two minutes; then ends it with SIGTERM, as nobody is there to answer its
# window. Its exit status in $status, its standard error in $1.err.
status=0
run_until_shown() {
  local map="$1" shown="$2"
  shift 2
  rm -f "$map"
  "$@" 2> "$map.err" &
  local pid=$! waited=0
  until grep -q "^$shown" "$map" 2> /dev/null || [ "$waited" -ge 1200 ] || ! kill -0 "$pid" 2> /dev/null; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -TERM "$pid" 2> /dev/null || true
  status=0
  wait "$pid" || status=$?
}

if ! bash "$repo/scripts/package.sh" "$build" > "$work/package.out" 2> "$work/package.log"; then
  cat "$work/package.log" >&2
  fail "scripts/package.sh failed"
fi
grep -E '^(W|E|I): ' "$work/package.log" >&2 || true
deb="$(tail -n 1 "$work/package.out")"
version="$(dpkg-deb -f "$deb" Version)"
[ "$version" = "$(sed -n 's/^project(Tolvane VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")" ] \
  || fail "package version $version is not the project's"

root="$work/root"
dpkg -x "$deb" "$root"
examples="$root/usr/share/tolvane/examples"

# The installed layout; nothing outside /usr (no configuration files of the
# package's own, so removing it leaves none behind).
for file in usr/bin/tolvane usr/bin/tolvane-batch usr/lib/tolvane/firebird/firebird.conf \
            usr/lib/tolvane/firebird/intl/libfbintl.so usr/share/applications/tolvane.desktop \
            usr/share/icons/hicolor/scalable/apps/tolvane.svg \
            usr/share/man/man1/tolvane.1.gz usr/share/man/man1/tolvane-batch.1.gz \
            usr/share/doc/tolvane/README.md.gz usr/share/doc/tolvane/changelog.gz \
            usr/share/doc/tolvane/copyright usr/share/tolvane/sql/roles.sql \
            usr/share/tolvane/examples/Application.ini usr/share/tolvane/examples/machine.reg \
            usr/share/tolvane/examples/Tarvelo.ini usr/share/tolvane/examples/service-account.ini; do
  [ -e "$root/$file" ] || fail "$file is missing (or a link that leads nowhere)"
done
[ "$(ls -A "$root")" = usr ] || fail "the package installs outside /usr: $(ls -A "$root" | tr '\n' ' ')"
depends="$(dpkg-deb -f "$deb" Depends)"
for package in libfbclient2 firebird3.0-server-core libqt6widgets6 libc6; do
  grep -q "\b$package\b" <<< "$depends" || fail "Depends lacks $package: $depends"
done
desktop-file-validate "$root/usr/share/applications/tolvane.desktop" || fail "the desktop entry is not valid"
grep -qx 'Exec=tolvane' "$root/usr/share/applications/tolvane.desktop" \
  || fail "the desktop entry runs something else"
rsvg-convert -w 64 -h 64 "$root/usr/share/icons/hicolor/scalable/apps/tolvane.svg" -o "$work/icon.png" \
  || fail "the icon does not render"
for page in tolvane tolvane-batch; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" \
    2>&1 > /dev/null)"
  [ -z "$warnings" ] || fail "$page(1): $warnings"
done

# The programs run as an administrator or a clerk starts them: without the
# project's Firebird settings (they find their own) and without a display
# for --help and --version.
bare=(env -u FIREBIRD -u TARVELO_MACHINE_REG -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
      -u TOLVANE_WIDGET_MAP XDG_CONFIG_HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime")
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
for program in tolvane tolvane-batch; do
  "${bare[@]}" "$root/usr/bin/$program" --help > "$work/help" || fail "$program --help failed"
  grep -q '^Rückgabewerte:' "$work/help" || fail "$program --help lists no exit statuses"
  [ "$("${bare[@]}" "$root/usr/bin/$program" --version)" = "$program $version" ] || fail "$program --version"
  status=0
  "${bare[@]}" "$root/usr/bin/$program" --unbekannt 2> "$work/err" || status=$?
  [ "$status" -eq 2 ] && grep -q 'Unbekannte Option' "$work/err" \
    || fail "$program --unbekannt: status $status"
done

# Nothing set up (only where this machine has no configuration of its own).
if [ ! -e /etc/tarvelo/Application.ini ] && [ ! -e /etc/tarvelo/machine.reg ]; then
  first="$work/first.map"
  run_until_shown "$first" "message" "${bare[@]}" XDG_CONFIG_DIRS="$work/nothing" QT_QPA_PLATFORM=offscreen \
    TOLVANE_WIDGET_MAP="$first" "$root/usr/bin/tolvane"
  [ "$status" -eq 2 ] || fail "a first start with nothing set up ended with $status: $(cat "$first.err")"
  grep '^message' "$first" | grep -q 'noch nicht eingerichtet' && grep -qF "$examples" "$first" \
    || fail "the first start's message: $(cat "$first" "$first.err")"
  ! grep -q '^window.Objekte --> Parteien' "$first" || fail "the first start showed the converter window"
fi

# Set up from the examples, in folders of the throw-away tree: the start file
# and the machine hive in the system's configuration folder (XDG_CONFIG_DIRS),
# the suite configuration naming a fresh database and a user with a password
# (no login window), the program-data folder with its DATA/.
etc="$work/etc"
var="$work/var"
mkdir -p "$etc/tarvelo" "$var/DATA" "$work/home/tarvelo"
cp "$examples/Application.ini" "$etc/tarvelo/"
sed -e "s|/etc/tarvelo/|$etc/tarvelo/|; s|/var/lib/tarvelo/|$var/|" "$examples/machine.reg" \
  > "$etc/tarvelo/machine.reg"
sed -e "s|^DATENBANK=.*|DATENBANK=$work/tarvelo.fdb|; s|^USERNAME=.*|USERNAME=MEISTER|" \
    -e "s|^PASSWORT=.*|PASSWORT=geheim|; s|^ROLLE=.*|ROLLE=ROLLE_MEISTER|; s|/var/lib/tarvelo/|$var/|" \
    "$examples/Tarvelo.ini" > "$etc/tarvelo/Tarvelo.ini"
(umask 077; sed 's/^Password=.*/Password=geheim/' "$examples/service-account.ini" \
  > "$work/home/tarvelo/service-account.ini")
printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tarvelo\\Version\\2.0]\r\n"Land"="0"\r\n' \
  > "$work/home/tarvelo/user.reg"
TOLVANE_FORCED_WRITES=off bash "$repo/scripts/create-db.sh" "$work/tarvelo.fdb" 40 > /dev/null
numbers=()
mapfile -t numbers < <(echo "SET LIST ON;
  SELECT TRIM(O.Nummer) AS NR FROM Objekt O JOIN Person P ON O.Bewohner = P.ID
  WHERE NOT EXISTS (SELECT * FROM Partei WHERE Objekt = O.Nummer) ORDER BY O.ID ROWS 4;" \
  | (source "$repo/scripts/firebird-env.sh"; isql-fb -q -user SYSDBA "$work/tarvelo.fdb") \
  | awk '$1 == "NR" { print $2 }')
[ "${#numbers[@]}" -eq 4 ] || fail "the fresh database has too few objects"
printf 'QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR\r\n%s;%s;W1;;;\r\n%s;%s;W2;;;\r\n' \
  "${numbers[2]}" "${numbers[0]}" "${numbers[3]}" "${numbers[1]}" > "$work/liste.csv"
configured=("${bare[@]}" XDG_CONFIG_DIRS="$etc")

shown="$work/window.map"
run_until_shown "$shown" "window.Objekte --> Parteien" "${configured[@]}" QT_QPA_PLATFORM=offscreen \
  TOLVANE_WIDGET_MAP="$shown" "$root/usr/bin/tolvane"
grep -q '^window.Objekte --> Parteien' "$shown" 2> /dev/null \
  || fail "tolvane showed no converter window: $(cat "$shown" "$shown.err" 2> /dev/null)"
[ "$status" -eq 0 ] || fail "tolvane ended with $status: $(cat "$shown.err")"

status=0
"${configured[@]}" timeout 180 "$root/usr/bin/tolvane-batch" "$work/liste.csv" --commit \
  --report "$work/bericht.csv" > "$work/batch.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "tolvane-batch ended with $status: $(cat "$work/batch.out")"
[ "$(grep -c "${numbers[2]}\|${numbers[3]}" "$work/bericht.csv")" -eq 2 ] \
  || fail "the report: $(cat "$work/bericht.csv")"
# the journal in the program-data folder the example hive registers
[ "$(grep -c "${numbers[2]}\|${numbers[3]}" "$var/DATA/Umwandlungsjournal.csv")" -eq 2 ] \
  || fail "the journal in $var/DATA: $(ls "$var/DATA")"
echo "check-package: $deb ($version) installs, starts and converts from $root"
