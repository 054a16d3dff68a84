#!/usr/bin/env bash
# Installs the Debian packages the Windows edition needs: the MinGW-w64 cross compiler
# (posix thread model, which has std::mutex and std::thread), Wine to run the programs and
# tests (with GnuTLS, which Wine's TLS (Schannel) runs on, and libcups, which its spooler
# reads printers from), NSIS for the installer, wixl for the MSI test package, zlib built
# for MinGW, and what `apt-get source` and the cross builds of brotli, libsodium, curl and
# libzip use.
# Idempotent and non-interactive: when every package is present it returns at once.
set -euo pipefail

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev
  wine wine64
  libgnutls30 libcups2
  nsis wixl
  googletest nlohmann-json3-dev
  dpkg-dev cmake make autoconf automake libtool
  xvfb xauth
)

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run (the Linux set-up) may hold the lock: wait for it, bounded.
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
