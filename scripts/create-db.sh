#!/bin/bash
# Creates a suite database from the SQL scripts in sql/ through the embedded
# engine (no server): create-db.sh <file.fdb> [objects]
# With a number of objects > 0 the database is filled with generated demo data
# of that size. An existing file is replaced.
# The database gets synchronous (forced) writes, as an installation has them;
# TOLVANE_FORCED_WRITES=off leaves them off (the test suite's throw-away
# databases, whose many small commits would otherwise wait for the disk).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <file.fdb> [objects]" >&2
  exit 2
fi
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
db="$(realpath -m "$1")"
objects="${2:-0}"
if ! [[ "$objects" =~ ^[0-9]+$ ]]; then
  echo "objects must be a number: $objects" >&2
  exit 2
fi
source "$repo/scripts/firebird-env.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
script="$work/create.sql"

# The scripts are kept in UTF-8; the database stores Windows-1252 bytes.
{
  echo "SET SQL DIALECT 1;"
  echo "SET NAMES NONE;"
  echo "CONNECT '$db' USER 'SYSDBA';"
  for part in schema functions roles security startup-data; do
    iconv -f UTF-8 -t WINDOWS-1252 "$repo/sql/$part.sql"
  done
  if [ "$objects" -gt 0 ]; then
    iconv -f UTF-8 -t WINDOWS-1252 "$repo/sql/seed.sql"
    echo "EXECUTE PROCEDURE SEED_DEMO($objects);"
    echo "COMMIT;"
    cat "$repo/sql/seed-cleanup.sql"
  fi
} > "$script"

mkdir -p "$(dirname "$db")"
rm -f "$db"
# Create the empty database first and switch off synchronous writes while it
# is built: the many small DDL commits would otherwise wait for the disk
# every time. The finished database has them on, as an installation has.
echo "SET SQL DIALECT 1; CREATE DATABASE '$db' USER 'SYSDBA' PAGE_SIZE 8192;" > "$work/empty.sql"
isql-fb -q -b -i "$work/empty.sql"
gfix -write async -user SYSDBA "$db"
if ! isql-fb -q -b -i "$script" > "$work/out" 2>&1 || grep -q "^Statement failed\|SQLSTATE" "$work/out"; then
  cat "$work/out" >&2
  rm -f "$db"
  echo "create-db: building $db failed" >&2
  exit 1
fi
if [ "${TOLVANE_FORCED_WRITES:-on}" != off ]; then
  gfix -write sync -user SYSDBA "$db"
fi
