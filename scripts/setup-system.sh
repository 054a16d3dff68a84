#!/usr/bin/env bash
# Installs the Debian packages the build, the host and the test suites need.
# Idempotent and non-interactive: when every package is present it returns at once.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  libbrotli-dev brotli libssl-dev libsodium-dev libcurl4-openssl-dev libzip-dev nlohmann-json3-dev
  libcups2-dev cups cups-client cups-bsd
  xvfb xauth dbus-x11 at-spi2-core
  postgresql postgresql-contrib
  chromium
  fonts-dejavu-core fonts-noto-color-emoji imagemagick
  ghostscript
)

# One query for the whole list keeps the check quick; it runs before every build.
installed=" $(dpkg-query -W -f='${db:Status-Status}:${Package} ' "${PACKAGES[@]}" 2>/dev/null || true) "
missing=()
for package in "${PACKAGES[@]}"; do
  if [[ "$installed" != *" installed:$package "* ]]; then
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
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
