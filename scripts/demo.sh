#!/bin/bash
# Builds Tolvane, creates the demo environment under demo/ where it is
# missing, and starts the tool on it.
#
# demo/ holds everything the tool reads and writes, so nothing outside it is
# touched:
#   program/tolvane, program/Application.ini   the program and its start file
#   machine.reg                                machine hive (TARVELO_MACHINE_REG)
#   home/tarvelo/user.reg                      user hive (XDG_CONFIG_HOME=demo/home)
#   home/tarvelo/service-account.ini           login dialog's service account (0600)
#   config/Tarvelo.ini                         suite configuration file
#   data/tarvelo.fdb                           the database (embedded engine)
#   progdata/                                  program data: Temp, Script, SQL, error log
#   program/tolvane-screenshots                the program that takes pictures of its windows
#   program/tolvane-batch, batch.reg,          the list conversion, a machine hive of its own whose
#   config-batch/Tarvelo.ini                   configuration "Batch" logs in without the dialog
#   sample-list.csv                            a list that converts on the demo database
# Delete demo/ (or a part of it) to have it created afresh.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$repo"
objects="${DEMO_OBJECTS:-300}"
demo="$repo/demo"

bash scripts/setup-deps.sh
cmake -S . -B build -DTOLVANE_WERROR=ON > /dev/null
cmake --build build -j "${JOBS:-$(nproc)}" --target tolvane tolvane-batch tolvane-screenshots

# Text files of the suite are Windows-1252.
ansi() { iconv -f UTF-8 -t WINDOWS-1252 > "$1"; }
# Writes a file from standard input unless it exists.
create() {
  local file="$1"
  if [ ! -f "$file" ]; then
    mkdir -p "$(dirname "$file")"
    ansi "$file"
    echo "created $file"
  else
    cat > /dev/null
  fi
}

mkdir -p "$demo/program" "$demo/data" "$demo/config" "$demo/home/tarvelo" \
         "$demo/progdata/Temp" "$demo/progdata/Script" "$demo/progdata/SQL" "$demo/progdata/Reports" \
         "$demo/runtime"
chmod 700 "$demo/runtime"
cp -f build/tolvane "$demo/program/tolvane"
cp -f build/tolvane-batch "$demo/program/tolvane-batch"
cp -f build/tolvane-screenshots "$demo/program/tolvane-screenshots"
# The programs find their Firebird settings (and the character-set module) in
# the firebird folder beside them, as an installation has it.
rm -rf "$demo/program/firebird"
cp -R build/firebird "$demo/program/firebird"

registry_base='SOFTWARE\Tarvelo\Tarvelo 2.0'
create "$demo/program/Application.ini" <<EOF
[Settings]
REGISTRYBASE=$registry_base
INIFILE=Tarvelo.ini
APPLICATIONNAME=Tolvane
EOF

create "$demo/machine.reg" <<EOF
REGEDIT4

[HKEY_LOCAL_MACHINE\\$registry_base\\ProgData]
"ApplicationPath"="$demo/program/"
"DataPath"="$demo/data/"
"ProgPath"="$demo/progdata/"

[HKEY_LOCAL_MACHINE\\$registry_base\\Config\\Demo]
"IniPath"="$demo/config/"

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvelo Software Engineering]
"Path"="$demo/program/"
EOF

# Federal state Wien, so that the first start does not ask for it.
create "$demo/home/tarvelo/user.reg" <<EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Tarvelo\\Version\\2.0]
"Land"="0"
EOF

# The user name is set and the password is not, so the login dialog shows the
# database's users (listed through the service account). The embedded engine
# checks no passwords; the user's role and rights do apply.
create "$demo/config/Tarvelo.ini" <<EOF
[Einstellungen]
DATENBANK=$demo/data/tarvelo.fdb
USERNAME=MEISTER
PASSWORT=
ROLLE=ROLLE_MEISTER
REGISTRY=Software\\Tarvelo\\Version\\2.0
TITEL=Tarvelo Demo
PROGRAMMVERZEICHNIS=$demo/program/
SKRIPT=$demo/progdata/Script/
TEMP=$demo/progdata/Temp/
REPORTS=$demo/data/Reports/
VORLAGEN=$demo/data/Vorlagen/
ISTSERVER=JA

[Treiber]

[LiveUpdate]
PROXY=
PORT=0

[Substitution]
ARCHIVSERVER=
ARCHIVPFAD=

[Vorlagen]

[MENU-Rechnung]
[MENU-Buchung]
[MENU-FIBU]
[MENU-Ausgabelisten]
[MENU-Arbeitsplanung]
EOF

# tolvane-batch opens no login dialog: its configuration holds the password
# (the embedded engine checks none). A hive of its own keeps the program's
# start unchanged (one configuration, nothing to choose).
create "$demo/batch.reg" <<EOF
REGEDIT4

[HKEY_LOCAL_MACHINE\\$registry_base\\ProgData]
"ApplicationPath"="$demo/program/"
"DataPath"="$demo/data/"
"ProgPath"="$demo/progdata/"

[HKEY_LOCAL_MACHINE\\$registry_base\\Config\\Batch]
"IniPath"="$demo/config-batch/"
EOF

create "$demo/config-batch/Tarvelo.ini" <<EOF
[Einstellungen]
DATENBANK=$demo/data/tarvelo.fdb
USERNAME=MEISTER
PASSWORT=demo
ROLLE=ROLLE_MEISTER
REGISTRY=Software\\Tarvelo\\Version\\2.0
EOF

service="$demo/home/tarvelo/service-account.ini"
if [ ! -f "$service" ]; then
  (umask 077; create "$service" <<EOF
[ServiceAccount]
User=TVLOGIN
Password=$(head -c 15 /dev/urandom | base64 | tr -d '/+=')
EOF
  )
fi
chmod 600 "$service"

db="$demo/data/tarvelo.fdb"
if [ ! -f "$db" ]; then
  bash scripts/create-db.sh "$db" "$objects"
  echo "created $db"
fi

export TARVELO_MACHINE_REG="$demo/machine.reg"
export XDG_CONFIG_HOME="$demo/home"
export XDG_RUNTIME_DIR="$demo/runtime"
source scripts/firebird-env.sh
# A list for tolvane-batch: ten objects with an occupant become parties of two
# objects without parties; staircase, floor and running number are left to
# the source's address.
sample="$demo/sample-list.csv"
if [ ! -f "$sample" ]; then
  mapfile -t numbers < <(echo "SET LIST ON;
    SELECT TRIM(O.Nummer) AS NR FROM Objekt O JOIN Person P ON O.Bewohner = P.ID
    WHERE NOT EXISTS (SELECT * FROM Partei WHERE Objekt = O.Nummer) ORDER BY O.ID ROWS 12;" \
    | isql-fb -q -user SYSDBA "$db" | awk '$1 == "NR" { print $2 }')
  if [ "${#numbers[@]}" -eq 12 ]; then
    {
      printf 'QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR\r\n'
      for i in $(seq 2 11); do
        printf '%s;%s;W%d;;;\r\n' "${numbers[$i]}" "${numbers[$((i % 2))]}" "$((i - 1))"
      done
    } > "$sample"
    echo "created $sample"
  fi
fi

program="$demo/program/tolvane"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # Nobody could answer its login window: tolvane-screenshots confirms the
  # login as it stands, saves pictures of its windows and ends.
  program="$demo/program/tolvane-screenshots"
  export TOLVANE_SCREENSHOTS="${TOLVANE_SCREENSHOTS:-$demo/screenshots}"
  echo "No display: the tool runs offscreen and saves pictures of its windows to $TOLVANE_SCREENSHOTS."
  export QT_QPA_PLATFORM=offscreen
fi

# DEMO_NO_START=1 prepares the environment without starting the tool.
[ -n "${DEMO_NO_START:-}" ] && exit 0

status=0
"$program" || status=$?

count() {
  echo "SET LIST ON; SELECT $1 AS N FROM RDB\$DATABASE;" \
    | isql-fb -q -user SYSDBA "$db" | awk '$1 == "N" { print $2 }'
}
dependent=""
for table in Rauchfang Feuerstaette Emission Planleistung Mangel Notiz OLE Objektabrechnung \
             Leistungsabrechnung Termin Dokument Befund; do
  dependent="$dependent + (SELECT COUNT(*) FROM $table)"
done
listed="(SELECT COUNT(*) FROM Objekt O JOIN Person P ON O.Bewohner = P.ID
         JOIN Adresse A ON P.Adresse = A.ID JOIN Ort ON A.Ort = Ort.ID)"

cat <<EOF

Tolvane demo environment (the tool exited with status $status):
  database       $db
                 $(count "(SELECT COUNT(*) FROM Objekt)") objects ($(count "$listed") with occupant, address and place, as the lists show them),
                 $(count "(SELECT COUNT(*) FROM PARTEI)") parties, $(count "0 $dependent") dependent rows
  configuration  $demo/config/Tarvelo.ini (user MEISTER, role ROLLE_MEISTER)
  start file     $demo/program/Application.ini
  machine hive   $TARVELO_MACHINE_REG
  user hive      $XDG_CONFIG_HOME/tarvelo/user.reg
  service login  $service
  environment    TARVELO_MACHINE_REG=$TARVELO_MACHINE_REG
                 XDG_CONFIG_HOME=$XDG_CONFIG_HOME
                 FIREBIRD=$FIREBIRD
  batch list     $sample
  convert it     TARVELO_MACHINE_REG=$demo/batch.reg XDG_CONFIG_HOME=$XDG_CONFIG_HOME FIREBIRD=$FIREBIRD \\
                 $demo/program/tolvane-batch $sample --config Batch --report $demo/report.csv
                 (a trial; add --commit to keep the conversions)
  open it with   FIREBIRD=$FIREBIRD ${FIREBIRD_LOCK:+FIREBIRD_LOCK=$FIREBIRD_LOCK }isql-fb -user SYSDBA $db
EOF
exit "$status"
