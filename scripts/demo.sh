#!/usr/bin/env bash
# Builds exporta, prepares a demo beside the program (sample legacy files in excel/ and an
# empty target database at the window's default path) and opens the window.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target exporta exporta-cli exporta-sample-data

bin="$build/bin"
rows=${DEMO_ROWS:-500}
rm -rf "$bin/excel"
"$bin/exporta-sample-data" --out "$bin/excel" --rows "$rows" --seed 2026
rm -f "$bin/DADOS.FDB"
schema/create_database.sh "$bin/DADOS.FDB"
# A demo database need not wait for the disk at every commit.
gfix -write async "$bin/DADOS.FDB"
echo "Demo pronta: $bin/excel (arquivos legados) e $bin/DADOS.FDB (base de destino)."

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin/exporta"
fi

echo "Sem tela disponível (DISPLAY vazio): executando a conversão pelo exporta-cli."
"$bin/exporta-cli" --database "$bin/DADOS.FDB" --excel "$bin/excel" tudo
echo "Primeiras linhas de GRUPO.DBF como a grade as mostra:"
"$bin/exporta-cli" grid "$bin/excel/GRUPO.DBF" | head -n 5
