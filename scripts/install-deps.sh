#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, only when missing.
# usage: scripts/install-deps.sh [pacote]    (pacote: also what scripts/package.sh needs)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libzip-dev libpugixml-dev libexpat1-dev
  libcli11-dev
  googletest libgtest-dev
  clang libclang-rt-14-dev
  xvfb xauth fonts-dejavu-core fonts-liberation
  locales
)
# The Debian package: manual pages from the help, its checks, and man for the test that reads
# them back.
if [ "${1:-}" = pacote ]; then
  packages+=(dpkg-dev fakeroot help2man lintian desktop-file-utils man-db)
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

updated=""
apt_install() {
  [ -n "$updated" ] || { $SUDO apt-get update -qq; updated=1; }
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$@"
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Instalando: ${missing[*]}"
  apt_install "${missing[@]}"
fi

# The tests start a Firebird server of their own, on a free port with its own configuration and
# users. The package's service (port 3050) is not started when this script installs it; a
# server the machine already runs is left alone either way.
if ! installed firebird3.0-server; then
  echo "Instalando: firebird3.0-server"
  policy=/usr/sbin/policy-rc.d
  if [ -e "$policy" ]; then
    apt_install firebird3.0-server
  else
    trap '$SUDO rm -f "$policy"' EXIT
    printf '#!/bin/sh\n# Written by exporta scripts/install-deps.sh while it installs.\nexit 101\n' |
      $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    apt_install firebird3.0-server
    $SUDO rm -f "$policy"
    trap - EXIT
  fi
fi

# The regional-settings tests read a Brazilian and an American locale.
if ! locale -a 2>/dev/null | grep -qi '^pt_BR.utf-\?8$' || ! locale -a 2>/dev/null | grep -qi '^en_US.utf-\?8$'; then
  $SUDO sed -i -E 's/^# *(pt_BR.UTF-8 UTF-8|en_US.UTF-8 UTF-8)/\1/' /etc/locale.gen
  $SUDO locale-gen >/dev/null
fi
