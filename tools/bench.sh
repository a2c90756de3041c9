#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: tools/bench.sh [BUILD_DIR] [FILTER]
# The figures in the README's performance table come from this script.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-bench}
filter=${2:-.}
"$top/tools/install-deps.sh"
"$top/tools/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DTARVOKU_BUILD_BENCH=ON >/dev/null
echo "machine: $(nproc) cores, $(uname -m), load $(cut -d' ' -f1-3 /proc/loadavg)"
for bench in "$build"/bench/bench_*; do
  [ -x "$bench" ] || continue
  "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.2 2>&1 | grep -E '^(BM_|-|Benchmark)' | grep -v '^-'
done
