#!/usr/bin/env bash
# The main job on a fresh Debian machine: install what is needed, build,
# install the plug-ins for the current user and render a default beat.
#   tools/setup.sh [render options...]   (default: --sound soul --beat 1)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
"$top/tools/install-deps.sh"
"$top/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$top/tools/install-plugins.sh" "$build"
mkdir -p "$top/out"
if (($#)); then
  "$build/cli/tarvo-ku" render "$@"
else
  "$build/cli/tarvo-ku" render --sound soul --beat 1 --out "$top/out/soul-1.wav" --stems "$top/out/soul-1-stems"
fi
