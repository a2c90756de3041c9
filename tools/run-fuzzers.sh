#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a bounded time each:
# tools/run-fuzzers.sh BUILD_DIR SECONDS
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1; seconds=${2:-20}
for src in "$top"/fuzz/*.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds="$top/fuzz/seeds/$name"
  [ -d "$seeds" ] || seeds=""
  echo "-- fuzz $name for ${seconds}s"
  "$build/fuzz/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    "$corpus" $seeds 2>&1 | tail -n 5
done
