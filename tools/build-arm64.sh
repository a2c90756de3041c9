#!/usr/bin/env bash
# Cross-builds the Linux aarch64 packages on Debian:
#   tools/build-arm64.sh BUILD_DIR [extra cmake args...]
# Installs the cross compilers, qemu-user (which runs the aarch64 tests) and
# the target's development packages as :arm64 (multiarch) with apt-get, then
# builds into BUILD_DIR:
#   plugins/Tarvo-Ku.vst3/Contents/aarch64-linux/Tarvo-Ku.so
#   plugins/Tarvo-Ku.clap
#   cli/tarvo-ku
# Run the aarch64 tests afterwards with: ctest --test-dir BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:?usage: tools/build-arm64.sh BUILD_DIR [cmake args...]}")
shift

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO dpkg --add-architecture arm64
fi
packages=(cmake ninja-build g++-aarch64-linux-gnu gcc-aarch64-linux-gnu qemu-user
          nlohmann-json3-dev googletest python3
          libssl-dev:arm64 libsndfile1-dev:arm64 libebur128-dev:arm64)
"$(dirname "$0")/apt-install.sh" "${packages[@]}"

cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/aarch64-linux-gnu.cmake" "$@" >/dev/null
cmake --build "$dir" ${TARVOKU_JOBS:+-j "$TARVOKU_JOBS"}
