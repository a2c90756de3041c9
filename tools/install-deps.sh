#!/usr/bin/env bash
# Installs what building, testing and running Tarvo-Ku needs on Debian 12.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config python3-mido
          libgtest-dev libbenchmark-dev libsndfile1-dev libebur128-dev nlohmann-json3-dev libssl-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
