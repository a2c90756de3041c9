#!/usr/bin/env bash
# Builds Tarvo-Ku with the tests and runs every test:
#   tools/test.sh [extra cmake args...]   (CI adds -DTARVOKU_WERROR=ON)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
"$top/tools/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
ctest --test-dir "$top/build" --no-tests=error --output-on-failure -j "$(nproc)"
