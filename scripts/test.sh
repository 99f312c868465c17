#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test with ctest, then builds and
# checks the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"

# A short, bounded fuzzing of both readers in a clang build of its own.
FUZZ_SECONDS=${FUZZ_SECONDS:-20}
if [ "$FUZZ_SECONDS" -gt 0 ]; then
  EXPORTA_FUZZ_BUILD="$build-fuzz" scripts/fuzz.sh "$FUZZ_SECONDS"
fi

# Every test database lives in a temporary folder. The server tests start a Firebird server of
# their own on a free local port, with a password drawn for the run, and stop it again.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# The Debian package, from a Release build of its own, and its checks.
scripts/package.sh
