#!/usr/bin/env bash
# Checks that a change moved no bit of any beat: renders the table of
# stem_digests with a build of REF (a commit, default main) and with the
# working tree (on all threads, and on one thread reusing a workspace), and
# compares.
#   tools/check-stems.sh [REF]   (REF takes generate_beat(bank, BeatRequest, options))
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
ref=${1:-main}
work=$top/build-stems
refdir=$work/ref-src
mkdir -p "$work"
digests_build() {  # SOURCE BUILD
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVOKU_BUILD_BENCH=ON \
    -DTARVOKU_BUILD_TESTS=OFF -DTARVOKU_BUILD_PLUGIN=OFF -DTARVOKU_BUILD_CLI=OFF >/dev/null
  cmake --build "$2" --target stem_digests >/dev/null
}
rev=$(git -C "$top" rev-parse "$ref")
if [ "$(cat "$work/ref.rev" 2>/dev/null)" != "$rev" ] || [ ! -s "$work/ref.txt" ]; then
  rm -rf "$refdir" "$work/ref-build"
  git -C "$top" worktree prune
  git -C "$top" worktree add --detach -f "$refdir" "$rev" >/dev/null 2>&1
  # An older tree may not have the digest tool yet: bring the current one
  # (normalising on one thread where the tree cannot do otherwise).
  if [ ! -f "$refdir/tools/stem_digests/stem_digests.cpp" ]; then
    mkdir -p "$refdir/tools/stem_digests"
    cp "$top/tools/stem_digests/stem_digests.cpp" "$refdir/tools/stem_digests/"
    grep -q 'stems, unsigned threads' "$refdir/core/src/lib/generate_beat.h" ||
      sed -i 's/normalize_stems(generated.stems, options.threads)/normalize_stems(generated.stems)/' \
        "$refdir/tools/stem_digests/stem_digests.cpp"
  fi
  grep -q stem_digests "$refdir/bench/CMakeLists.txt" ||
    sed -n '/digests of a table of beats/,$p' "$top/bench/CMakeLists.txt" | grep -v DIGESTS_WARM \
      >>"$refdir/bench/CMakeLists.txt"
  digests_build "$refdir" "$work/ref-build"
  "$work/ref-build/bench/stem_digests" 0 >"$work/ref.txt"
  echo "$rev" >"$work/ref.rev"
  git -C "$top" worktree remove --force "$refdir"
fi
digests_build "$top" "$work/build"
status=0
# All threads on fresh memory, one thread reusing a workspace.
for threads in 0 1; do
  "$work/build/bench/stem_digests" "$threads" $([ "$threads" = 1 ] && echo warm) >"$work/now-$threads.txt"
  if diff -q "$work/ref.txt" "$work/now-$threads.txt" >/dev/null; then
    echo "threads $threads: $(wc -l <"$work/ref.txt") stem digests identical to $ref ($rev)"
  else
    echo "threads $threads: stems differ from $ref:"; diff "$work/ref.txt" "$work/now-$threads.txt" | head -20
    status=1
  fi
done
exit $status
