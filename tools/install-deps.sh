#!/usr/bin/env bash
# Installs what building, testing and running Tarvo-Ku needs on Debian 12.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config python3-mido
          libgtest-dev libbenchmark-dev libsndfile1-dev libebur128-dev nlohmann-json3-dev libssl-dev
          libmpfr-dev)
"$(dirname "$0")/apt-install.sh" "${packages[@]}"
