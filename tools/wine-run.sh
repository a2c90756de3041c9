#!/usr/bin/env bash
# Runs a Windows program under Wine in its own prefix, quietly:
#   tools/wine-run.sh PREFIX PROGRAM [ARGS...]
# A missing prefix is created first (once, even when tests start together).
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
# No browser or .NET engine to offer: console programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver --wait
    fi
  ) 9>"$prefix.lock"
fi
exec wine "$@"
