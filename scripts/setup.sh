#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config locales
  unixodbc unixodbc-dev odbcinst
  libssl-dev openssl libexpat1-dev
  bison flex
  libgtest-dev googletest
  squid apache2-utils
  python3 python3-pyodbc
  php-cli php-odbc
  libsqlite3-dev libsqliteodbc
  clang-16 libclang-rt-16-dev
  clang-format
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# The Salesforce emulator's Node.js packages, pinned by its lock file; npm ci
# runs again only when the lock file is newer than the installed tree.
install_emulator_packages() {
  local emu
  emu="$(cd "$(dirname "$0")/.." && pwd)/tools/sfemu"
  [ -f "$emu/package-lock.json" ] || return 0
  if [ ! -f "$emu/node_modules/.package-lock.json" ] || [ "$emu/package-lock.json" -nt "$emu/node_modules/.package-lock.json" ]; then
    (cd "$emu" && npm ci --no-audit --no-fund --loglevel=error)
    echo "setup: emulator packages installed"
  fi
}

# A decimal-comma locale, under which the tests check that no number is
# written or read by the C locale's rules.
install_test_locales() {
  locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
  command -v localedef >/dev/null 2>&1 || return 0
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
  echo "setup: locale de_DE.UTF-8 generated"
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  install_test_locales
  install_emulator_packages
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The proxy is started by the tests with a private configuration; the
# system service the package starts is not wanted.
if command -v systemctl >/dev/null 2>&1; then $sudo systemctl disable --now squid >/dev/null 2>&1 || true; fi
$sudo service squid stop >/dev/null 2>&1 || true
echo "setup: installed ${missing[*]}"
install_test_locales
install_emulator_packages
