#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzzing build (-DTARVOKU_BUILD_FUZZ=ON,
# clang) for a bounded time each, from the checked-in seeds:
#   tools/run-fuzzers.sh BUILD_DIR [SECONDS]
# Any input slower than FUZZ_TIMEOUT seconds (default 2) counts as a
# failure, like a crash or a sanitizer report; the failing input is kept in
# BUILD_DIR/fuzz-artifacts/ and the run exits non-zero. Each target's
# coverage (cov: edges, ft: features) is printed at its end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1; seconds=${2:-20}
timeout=${FUZZ_TIMEOUT:-2}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
artifacts="$build/fuzz-artifacts"
logs="$build/fuzz-logs"
mkdir -p "$artifacts" "$logs"
status=0
for src in "$top"/fuzz/*.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  args=(-max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts/$name-")
  [ -f "$top/fuzz/$name.dict" ] && args+=(-dict="$top/fuzz/$name.dict")
  # Saved states may be as large as the loaders accept (1 MB and the CLAP
  # count), so that slow large documents and the size bound are reachable.
  [ "$name" = fuzz_load_state ] && args+=(-max_len=1048584)
  seeds=()
  [ -d "$top/fuzz/seeds/$name" ] && seeds=("$top/fuzz/seeds/$name")
  echo "-- fuzz $name for ${seconds}s (timeout ${timeout}s per input)"
  if "$build/fuzz/$name" "${args[@]}" "$corpus" "${seeds[@]}" >"$logs/$name.log" 2>&1; then
    grep -E '^#[0-9]+[[:space:]]+DONE' "$logs/$name.log" | tail -n 1 || true
    grep -E '^stat::number_of_executed_units' "$logs/$name.log" || true
  else
    status=1
    echo "!! $name failed; the end of $logs/$name.log:"
    tail -n 40 "$logs/$name.log"
  fi
done
exit $status
