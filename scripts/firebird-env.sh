# Sourced by the scripts: the environment for Firebird's embedded engine.
# The project's settings, and a lock folder of this user's own when the
# system's (/tmp/firebird, open only to the server's group once the server
# package is installed) is closed to this user.
export FIREBIRD="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/config/firebird"
if [ -z "${FIREBIRD_LOCK:-}" ] && [ -d /tmp/firebird ] && [ ! -w /tmp/firebird ]; then
  export FIREBIRD_LOCK="/tmp/firebird-$(id -u)"
  mkdir -p "$FIREBIRD_LOCK"
  chmod 700 "$FIREBIRD_LOCK"
fi
