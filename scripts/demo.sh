#!/usr/bin/env bash
# Builds exporta, installs it into a demo folder of its own ($BUILD_DIR/demo) with sample legacy
# files in excel/ and an empty target database DADOS.FDB beside the program, and opens the
# window there. The program in $BUILD_DIR/bin, with the shop's files beside it, is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target exporta exporta-cli exporta-sample-data

demo="$build/demo"
marker="$demo/.exporta-demo"
# A folder that already holds a database or legacy files without the demo's marker is someone
# else's: the demo refuses to replace them.
if [ ! -e "$marker" ] && { [ -e "$demo/excel" ] || [ -e "$demo/DADOS.FDB" ]; }; then
  echo "$demo não foi criada pela demo (falta $marker); nada foi apagado." >&2
  exit 1
fi
mkdir -p "$demo"
touch "$marker"
cmake --install "$build" --prefix "$demo" >/dev/null

rows=${DEMO_ROWS:-500}
rm -rf "$demo/excel"
"$build/bin/exporta-sample-data" --out "$demo/excel" --rows "$rows" --seed 2026
rm -f "$demo/DADOS.FDB"
schema/create_database.sh "$demo/DADOS.FDB"
# A demo database need not wait for the disk at every commit.
gfix -write async "$demo/DADOS.FDB"
echo "Demo pronta em $demo: excel/ (arquivos legados) e DADOS.FDB (base de destino)."

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$demo/exporta"
fi

echo "Sem tela disponível (DISPLAY vazio): executando a conversão pelo exporta-cli."
"$demo/exporta-cli" tudo
echo "Primeiras linhas de GRUPO.DBF como a grade as mostra:"
"$demo/exporta-cli" grid "$demo/excel/GRUPO.DBF" | head -n 5
