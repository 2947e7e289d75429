#!/usr/bin/env bash
# Installs every Debian package that building, running, testing and
# benchmarking Brimscope needs. Idempotent: apt-get update runs only when a
# package is missing, and nothing is installed twice.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  libfreeimage-dev libjpeg62-turbo-dev libfann-dev libsvm-dev libvlfeat-dev
  gnuplot-nox
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xdotool xclip x11-utils python3 python3-xlib
  fonts-dejavu-core
  locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
