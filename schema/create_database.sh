#!/bin/sh
# Creates an empty target database at DB_PATH with the tables of target.sql, through the
# embedded engine (a plain path) or a server (host:path). A trial tool: a shop's database comes
# from the installation of its new system.
set -eu

if [ $# -ne 1 ]; then
  echo "uso: $0 CAMINHO_DO_BANCO" >&2
  exit 2
fi
db=$1
here=$(cd "$(dirname "$0")" && pwd)

case "$db" in
  *:*)
    # On a server the server refuses an existing file itself, and the folder is the server's.
    folder=
    ;;
  *)
    if [ -e "$db" ]; then
      echo "$0: $db já existe; nada foi alterado." >&2
      exit 1
    fi
    folder=$(dirname "$db")
    if [ ! -d "$folder" ]; then
      mkdir -p "$folder" || { echo "$0: não foi possível criar a pasta $folder." >&2; exit 1; }
      echo "pasta $folder criada"
    fi
    ;;
esac

isql=${ISQL:-isql-fb}
command -v "$isql" >/dev/null 2>&1 ||
  { echo "$0: $isql não encontrado (pacote firebird3.0-utils)." >&2; exit 1; }

# The embedded engine's lock folder is shared by every user, and the Firebird server package
# keeps it for its own group: a user shut out of it takes one of their own, as exporta does
# (the engine also locks the database file itself, so the folders need not be the same).
shared=/tmp/firebird
if [ -z "${FIREBIRD_LOCK:-}" ] && [ -e "$shared" ] && ! { [ -r "$shared" ] && [ -w "$shared" ] && [ -x "$shared" ]; }; then
  for own in ${XDG_RUNTIME_DIR:+"$XDG_RUNTIME_DIR/firebird"} "$shared-$(id -u)"; do
    mkdir -m 0700 "$own" 2>/dev/null || true
    # The user's alone: a real folder, theirs, no access for anyone else.
    if [ -d "$own" ] && [ ! -L "$own" ] && [ -O "$own" ]; then
      case $(stat -c %a "$own") in
        *00) export FIREBIRD_LOCK="$own"; break ;;
      esac
    fi
  done
fi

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
if ! "$isql" -b -q -ch UTF8 -i "$script"; then
  echo "$0: o banco $db não foi criado; a mensagem do Firebird está acima." >&2
  # A server creates the file itself: the folder must exist there.
  [ -n "$folder" ] ||
    echo "$0: num servidor, a pasta do banco precisa existir no servidor, que precisa poder gravar nela." >&2
  exit 1
fi
echo "banco $db criado"
