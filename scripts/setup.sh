#!/usr/bin/env bash
# Installs every Debian package the project needs to build and test. Idempotent: quiet when all is present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libcurl4-openssl-dev libsecret-1-dev libsodium-dev libbrotli-dev libicu-dev
  libgtest-dev googletest
  rclone
  dbus dbus-x11 gnome-keyring libsecret-tools
  ca-certificates python3
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libpng-dev libarchive-dev brotli
  xvfb xauth x11-utils xdotool webkit2gtk-driver fonts-dejavu-core desktop-file-utils
  minisign librsvg2-bin imagemagick icnsutils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
