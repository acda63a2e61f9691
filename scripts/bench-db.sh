#!/bin/bash
# Creates the benchmark database of 100,000 objects (or the size given) under
# build/ unless it is already there and newer than the SQL scripts, and prints
# its path.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
objects="${1:-100000}"
db="$repo/build/bench-data/tarvelo-$objects.fdb"

if [ ! -f "$db" ] || [ -n "$(find "$repo/sql" "$repo/scripts/create-db.sh" -newer "$db" -print -quit)" ]; then
  echo "Creating $db with $objects objects ..." >&2
  start=$(date +%s)
  bash "$repo/scripts/create-db.sh" "$db" "$objects"
  echo "... done in $(( $(date +%s) - start )) s" >&2
fi
echo "$db"
