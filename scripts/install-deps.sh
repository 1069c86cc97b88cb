#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build git
  libboost1.81-all-dev libboost-json1.81-dev
  libmsgsl-dev pybind11-dev zlib1g-dev
  bison flex
  libgtest-dev
  python3 python3-dev python3-pytest python3-pyelftools
  binutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
