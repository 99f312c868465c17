#!/bin/sh
# Creates an empty target database at DB_PATH with the tables of target.sql, through the
# embedded engine (a plain path) or a server (host:path).
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 DB_PATH" >&2
  exit 2
fi
db=$1
here=$(cd "$(dirname "$0")" && pwd)

case "$db" in
  *:*) ;;  # on a server: the server refuses an existing file itself
  *)
    if [ -e "$db" ]; then
      echo "$0: $db already exists; not touching it" >&2
      exit 1
    fi
    ;;
esac

isql=${ISQL:-isql-fb}
command -v "$isql" >/dev/null 2>&1 || { echo "$0: $isql not found (package firebird3.0-utils)" >&2; exit 1; }

user=${ISC_USER:-SYSDBA}
script=$(mktemp)
trap 'rm -f "$script"' EXIT
{
  printf "SET SQL DIALECT 3;\n"
  printf "CREATE DATABASE '%s' USER '%s' DEFAULT CHARACTER SET WIN1252;\n" \
    "$(printf '%s' "$db" | sed "s/'/''/g")" "$(printf '%s' "$user" | sed "s/'/''/g")"
  cat "$here/target.sql"
} >"$script"

# -b: stop at the first error; -q: no banner. The password, when set, comes from ISC_PASSWORD.
"$isql" -b -q -ch UTF8 -i "$script"
echo "created $db"
