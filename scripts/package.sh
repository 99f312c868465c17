#!/usr/bin/env bash
# Builds the Debian package $BUILD_DIR/exporta_<version>_amd64.deb (build/ by default) with
# CPack, from a Release build of the three programs in a build folder of its own
# ($BUILD_DIR-pacote, kept for the next run), and checks it (tests/package/package_test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh pacote

build=${BUILD_DIR:-build}
release="$build-pacote"
# The changelog and the manual pages are dated by the last commit: built again, the same.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
# Debian's compiler flags, hardening included; no debugging data, which would be stripped.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_STRIP=-g
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEXPORTA_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$release" -j "$(nproc)" --target exporta exporta-cli exporta-sample-data

rm -f "$release"/exporta_*.deb
(cd "$release" && cpack -G DEB)
made=("$release"/exporta_*_amd64.deb)
[ -f "${made[0]}" ] || { echo "CPack não gerou o pacote em $release" >&2; exit 1; }
mkdir -p "$build"
rm -f "$build"/exporta_*_amd64.deb
cp "${made[0]}" "$build/"
deb="$build/$(basename "${made[0]}")"
echo "Pacote: $deb"

tests/package/package_test.sh "$deb"
