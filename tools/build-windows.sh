#!/usr/bin/env bash
# Cross-builds the Windows x64 packages on Debian with mingw-w64:
#   tools/build-windows.sh BUILD_DIR [extra cmake args...]
# Installs its compilers (and Wine, which runs the Windows tests) with
# apt-get, then builds into BUILD_DIR:
#   plugins/Tarvo-Ku.vst3/Contents/x86_64-win/Tarvo-Ku.vst3   (the DLL)
#   plugins/Tarvo-Ku.clap                                     (the same DLL)
#   cli/tarvo-ku.exe
#   deps/   the renderer's audio libraries, cross-built from Debian's sources
#           (tools/build-windows-deps.sh; kept while their versions stand)
#   dist/Tarvo-Ku-<version>-windows-x86_64-{vst3,clap}.zip
# Run the Windows tests afterwards with: ctest --test-dir BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:?usage: tools/build-windows.sh BUILD_DIR [cmake args...]}")
shift

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
          binutils-mingw-w64-x86-64 nlohmann-json3-dev googletest wine wine64 python3)
"$(dirname "$0")/apt-install.sh" "${packages[@]}"

"$top/tools/build-windows-deps.sh" "$dir/deps"

cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchains/x86_64-w64-mingw32.cmake" \
  -DTARVOKU_WINDOWS_DEPS="$dir/deps" "$@" >/dev/null
cmake --build "$dir" ${TARVOKU_JOBS:+-j "$TARVOKU_JOBS"}
# The first Wine start in a new prefix takes seconds; do it once, here.
if [ -e "$dir/CTestTestfile.cmake" ] && command -v wine >/dev/null; then
  "$top/tools/wine-run.sh" "$dir/wineprefix" cmd /c exit 0
fi
