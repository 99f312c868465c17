#!/bin/sh
# Fuzzes the DBF and xlsx readers, SECONDS each (default 30), in a clang build of its own.
# usage: scripts/fuzz.sh [SECONDS]    (build folder: $EXPORTA_FUZZ_BUILD, default build-fuzz)
# Findings are left in <build>/fuzz/artifacts; the corpus grows in <build>/fuzz/corpus.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${EXPORTA_FUZZ_BUILD:-$root/build-fuzz}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DEXPORTA_FUZZ=ON \
  -DEXPORTA_BUILD_APP=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 --target dbf_reader_fuzz xlsx_reader_fuzz fuzz_seeds
exec "$root/tests/fuzz/run_fuzzers.sh" "$build/tests/fuzz_seeds" "$build/tests/dbf_reader_fuzz" \
  "$build/tests/xlsx_reader_fuzz" "$build/fuzz" "$seconds"
