#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quorvane need, when any is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libsqlite3-dev libssl-dev
  libgmime-3.0-dev zlib1g-dev libbz2-dev liblzma-dev python3
  googletest libgtest-dev libbenchmark-dev
  qt6-base-dev libgl-dev
  python3-dbfread
  poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
