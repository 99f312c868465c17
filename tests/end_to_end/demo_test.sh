#!/usr/bin/env bash
# Runs scripts/demo.sh twice, without a display, against a build folder of its own whose bin/
# already holds a shop's files where the README puts them: they must come through untouched.
# usage: demo_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/exporta-demo-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
build="$work/build"

mkdir -p "$build/bin/excel"
printf 'tabela da loja\n' >"$build/bin/excel/GRUPO.DBF"
printf 'base da loja\n' >"$build/bin/DADOS.FDB"

fail() {
  echo "FALHOU: $*" >&2
  exit 1
}

shop_intact() {
  [ "$(cat "$build/bin/excel/GRUPO.DBF")" = "tabela da loja" ] || fail "$1: bin/excel/GRUPO.DBF mudou"
  [ "$(cat "$build/bin/DADOS.FDB")" = "base da loja" ] || fail "$1: bin/DADOS.FDB mudou"
  [ "$(ls "$build/bin/excel")" = "GRUPO.DBF" ] || fail "$1: bin/excel ganhou arquivos"
}

demo() {
  env -u DISPLAY -u WAYLAND_DISPLAY BUILD_DIR="$build" DEMO_ROWS=40 \
    "$source_dir/scripts/demo.sh" >"$work/demo.log" 2>&1
}

for run in 1 2; do
  demo || { cat "$work/demo.log" >&2; fail "demo $run terminou com erro"; }
  shop_intact "demo $run"
  [ -x "$build/demo/exporta-cli" ] || fail "demo $run: exporta-cli não instalado na pasta da demo"
  [ -s "$build/demo/DADOS.FDB" ] || fail "demo $run: base da demo ausente"
  [ -s "$build/demo/excel/GRUPO.DBF" ] || fail "demo $run: arquivos legados da demo ausentes"
  grep -q '^grupo: [0-9]* lidas, [1-9][0-9]* gravadas' "$work/demo.log" ||
    { cat "$work/demo.log" >&2; fail "demo $run: exporta-cli tudo não converteu os grupos da demo"; }
done

# A folder without the demo's marker is not the demo's: nothing in it is replaced.
rm "$build/demo/.exporta-demo"
rm "$build/demo/DADOS.FDB"
printf 'outra base\n' >"$build/demo/DADOS.FDB"
if demo; then fail "a demo aceitou uma pasta que não é sua"; fi
[ "$(cat "$build/demo/DADOS.FDB")" = "outra base" ] || fail "a demo apagou uma base que não é sua"
shop_intact "pasta alheia"
echo "ok"
