#!/usr/bin/env bash
# Checks a Debian package of exporta: lintian finds no error; it holds what it should and
# depends on what the programs load; unpacked into a throwaway root, the programs answer,
# their manual pages hold their help, and a generated shop converts through them into an
# embedded database in ~/exporta of a temporary home; as root, also as a user shut out of
# Firebird's shared lock folder. Nothing is installed and nothing outside a temporary folder
# is written.
# usage: package_test.sh DEB
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=$(realpath "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/exporta-pacote.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FALHOU: $*" >&2
  exit 1
}

version=$(dpkg-deb -f "$deb" Version)

# lintian: no error; what it says besides is shown.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 ||
  { cat "$work/lintian.txt" >&2; fail "lintian encontrou erros"; }
sed 's/^/lintian: /' "$work/lintian.txt"

# What the package holds, and nothing outside /usr.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files.txt"
for path in /usr/bin/exporta /usr/bin/exporta-cli /usr/bin/exporta-sample-data \
  /usr/share/exporta/create_database.sh /usr/share/exporta/target.sql \
  /usr/share/exporta/instalado-no-sistema \
  /usr/share/doc/exporta/guia-do-tecnico.md /usr/share/doc/exporta/README.md \
  /usr/share/doc/exporta/copyright /usr/share/doc/exporta/changelog.gz \
  /usr/share/man/man1/exporta.1.gz /usr/share/man/man1/exporta-cli.1.gz \
  /usr/share/man/man1/exporta-sample-data.1.gz /usr/share/applications/exporta.desktop \
  /usr/share/icons/hicolor/scalable/apps/exporta.svg; do
  grep -qx "$path" "$work/files.txt" || fail "o pacote não tem $path"
done
outside=$(grep -v '^/usr/\|^/$\|^/usr$' "$work/files.txt" || true)
[ -z "$outside" ] || fail "arquivos fora de /usr: $outside"
! grep -q '\.qm$' "$work/files.txt" || fail "o pacote copia traduções do Qt em vez de depender delas"

# The libraries from the binaries, and what the programs load without naming it.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libfbclient2 libqt6widgets6 libzip4 firebird3.0-server-core firebird3.0-common \
  firebird3.0-utils qt6-translations-l10n; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends sem $package: $depends"
done

raiz="$work/raiz"
dpkg-deb -x "$deb" "$raiz"
desktop-file-validate "$raiz/usr/share/applications/exporta.desktop" ||
  fail "a entrada do menu não é válida"
grep -qx 'Exec=exporta' "$raiz/usr/share/applications/exporta.desktop" ||
  fail "a entrada do menu não abre o exporta"

# The installed programs answer without a display, as a user of the package would see them.
installed() { env -u EXPORTA_PASTA -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=pt_BR.UTF-8 "$@"; }
for program in exporta exporta-cli exporta-sample-data; do
  answer=$(installed "$raiz/usr/bin/$program" --version) || fail "$program --version falhou"
  [ "$answer" = "$program $version" ] || fail "$program --version: $answer"
done

# Each manual page holds its program's help, word by word in the same order (help2man turns
# the usage line into the synopsis and the headings into sections), the help as a user of the
# installed program reads it: the work folder ~/exporta.
words() {
  perl -CSD -0777 -ne '
    $_ = lc; tr/\x{2010}\x{2011}\x{2212}\x{2018}\x{2019}/---`\x27/;
    s/:(?=\s|$)//g; print join("\n", split), "\n";' "$@"
}
in_order() {  # WANTED FOUND: whether the words of WANTED come in FOUND in their order
  perl -CSD -e '
    open my $w, "<", $ARGV[0] or die; chomp(my @want = <$w>);
    open my $f, "<", $ARGV[1] or die; chomp(my @found = <$f>);
    my $k = 0;
    for my $i (0 .. $#want) {
      $k++ while $k < @found && $found[$k] ne $want[$i];
      if ($k >= @found) {
        my $end = $i + 8 > $#want ? $#want : $i + 8;
        print STDERR "falta, a partir de: @want[$i .. $end]\n";
        exit 1;
      }
      $k++;
    }' "$1" "$2"
}
for program in exporta exporta-cli exporta-sample-data; do
  HOME='~' installed "$raiz/usr/bin/$program" --help >"$work/$program.help"
  MANWIDTH=120 LC_ALL=pt_BR.UTF-8 man --nh --nj -l "$raiz/usr/share/man/man1/$program.1.gz" \
    2>"$work/$program.man.err" | LC_ALL=pt_BR.UTF-8 col -bx >"$work/$program.man"
  [ -s "$work/$program.man" ] || { cat "$work/$program.man.err" >&2; fail "man $program vazio"; }
  grep '^Uso: ' "$work/$program.help" | sed 's/^Uso: //' | words >"$work/$program.usage"
  grep -v '^Uso: ' "$work/$program.help" | words >"$work/$program.help.words"
  words "$work/$program.man" >"$work/$program.man.words"
  [ -s "$work/$program.usage" ] || fail "$program --help sem a linha Uso:"
  in_order "$work/$program.usage" "$work/$program.man.words" ||
    fail "a sinopse de $program(1) não é a da ajuda"
  in_order "$work/$program.help.words" "$work/$program.man.words" ||
    fail "a página de manual $program(1) não é a ajuda de $program --help"
done
for program in exporta exporta-cli; do
  grep -q '^Pasta de trabalho: ~/exporta$' "$work/$program.help" ||
    fail "$program --help instalado não diz que a pasta de trabalho é ~/exporta"
  grep -q 'Pasta de trabalho: ~/exporta' "$work/$program.man" ||
    fail "$program(1) não diz que a pasta de trabalho é ~/exporta"
done

# A conversion through the installed programs in a home of its own: the folder ~/exporta is
# made on first use, and the defaults are there.
convert() {  # HOME ROWS [COMMAND PREFIX...]
  local home=$1 rows=$2
  shift 2
  local as=("$@") log="$work/$(basename "$home")"
  local run=("${as[@]}" env -u EXPORTA_PASTA -u DISPLAY -u WAYLAND_DISPLAY HOME="$home"
    LC_ALL=pt_BR.UTF-8)
  if "${run[@]}" "$raiz/usr/bin/exporta-cli" --sem-relatorio grupo >"$log.first" 2>&1; then
    fail "exporta-cli sem os arquivos da loja terminou bem"
  fi
  [ -d "$home/exporta/excel" ] || { cat "$log.first" >&2; fail "$home/exporta/excel não foi criada"; }
  grep -q "^Pasta de trabalho: $home/exporta (a pasta do usuário: o programa está instalado no sistema)$" \
    "$log.first" || { cat "$log.first" >&2; fail "exporta-cli não disse a pasta de trabalho"; }
  "${run[@]}" "$raiz/usr/bin/exporta-sample-data" --out "$home/exporta/excel" --rows "$rows" \
    --seed 27 || fail "exporta-sample-data falhou"
  "${run[@]}" "$raiz/usr/share/exporta/create_database.sh" "$home/exporta/DADOS.FDB" \
    >"$log.create" 2>&1 || { cat "$log.create" >&2; fail "create_database.sh falhou"; }
  "${run[@]}" "$raiz/usr/bin/exporta-cli" tudo >"$log.out" 2>"$log.err" ||
    { cat "$log.out" "$log.err" >&2; fail "exporta-cli tudo falhou"; }
  grep -q '^grupo: [0-9]* lidas, [1-9][0-9]* gravadas' "$log.out" ||
    { cat "$log.out" >&2; fail "exporta-cli tudo não gravou os grupos"; }
  grep -q '^pagar: [0-9]* lidas, [1-9][0-9]* gravadas' "$log.out" ||
    { cat "$log.out" >&2; fail "exporta-cli tudo não chegou às contas a pagar"; }
  local reports=("$home"/exporta/relatorios/*.md)
  [ -f "${reports[0]}" ] || fail "nenhum relatório em $home/exporta/relatorios"
  grep -q "^- Pasta de trabalho: \`$home/exporta\` (a pasta do usuário" "${reports[0]}" ||
    fail "o relatório não diz a pasta de trabalho"
}
convert "$work/casa" 40

# A user the Firebird lock folder shuts out (the server package keeps /tmp/firebird for its
# group) converts as well, with a lock folder of their own in their runtime folder.
if [ "$(id -u)" -eq 0 ] && [ -d /tmp/firebird ] &&
  ! setpriv --reuid=65534 --regid=65534 --clear-groups test -w /tmp/firebird -a -x /tmp/firebird; then
  chmod 755 "$work"
  install -d -o 65534 -g 65534 -m 700 "$work/casa-sem-acesso" "$work/run-sem-acesso"
  convert "$work/casa-sem-acesso" 20 setpriv --reuid=65534 --regid=65534 --clear-groups \
    env XDG_RUNTIME_DIR="$work/run-sem-acesso"
  [ -d "$work/run-sem-acesso/firebird" ] || fail "a pasta de travas própria não foi usada"
else
  echo "Sem o teste de um usuário fora da pasta de travas do Firebird (requer root e /tmp/firebird fechada)."
fi
echo "ok: $deb"
