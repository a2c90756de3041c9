#!/usr/bin/env bash
# The same beats from every build at hand: renders each request with the
# tarvo-ku of every BUILD directory given and compares their stems and mixes
# sample by sample with the first build's.
#   tools/ci/compare-builds.sh [--all] [--bound STEPS] BUILD...
# A Windows build's renderer runs under Wine (its wine-run.sh), an aarch64
# one under qemu-user (tools/qemu-aarch64-run.sh), any other as it is. By
# default one beat of each style at 48000 Hz; --all renders three beats of
# each at 44100 and 48000 Hz (42 requests). STEPS (default 0) bounds the
# difference, in float steps at full scale (2^-24 each).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
bound=0
beats=(7)
rates=(48000)
builds=()
while (($#)); do
  case $1 in
    --all) beats=(1 7 4242); rates=(44100 48000) ;;
    --bound) bound=$2; shift ;;
    *) builds+=("$(cd "$1" && pwd)") ;;
  esac
  shift
done
if ((${#builds[@]} < 2)); then
  echo "usage: $0 [--all] [--bound STEPS] BUILD BUILD..." >&2
  exit 2
fi
styles=(soul orchestra stadium cold maximal industrial gospel)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# render BUILD OUT_DIR ARGS...: one request with that build's renderer.
render() {
  local build=$1 out=$2
  shift 2
  if [ -f "$build/cli/tarvo-ku.exe" ]; then
    # Linux paths are Wine's drive Z:.
    "$build/wine-run.sh" "$build/cli/tarvo-ku.exe" render "$@" --out "Z:$out.wav" --stems "Z:$out"
  elif od -An -j18 -N2 -tu2 "$build/cli/tarvo-ku" | grep -qw 183; then  # ELF machine: AArch64
    "$top/tools/qemu-aarch64-run.sh" "$build/cli/tarvo-ku" render "$@" --out "$out.wav" --stems "$out"
  else
    "$build/cli/tarvo-ku" render "$@" --out "$out.wav" --stems "$out"
  fi
}

for b in "${!builds[@]}"; do
  mkdir -p "$work/$b"
  for style in "${styles[@]}"; do
    for beat in "${beats[@]}"; do
      for rate in "${rates[@]}"; do
        render "${builds[$b]}" "$work/$b/$style-$beat-$rate" --sound "$style" --beat "$beat" \
          --rate "$rate" >/dev/null 2>&1 ||
          { echo "FAIL: ${builds[$b]} could not render $style $beat at $rate Hz"; exit 1; }
      done
    done
  done
done
status=0
for b in "${!builds[@]}"; do
  ((b > 0)) || continue
  echo "-- ${builds[$b]} against ${builds[0]}"
  python3 "$top/tools/ci/compare_stems.py" --bound "$bound" "$work/0" "$work/$b" >"$work/compared" ||
    status=1
  grep '^FAIL' "$work/compared" | head -20 || true
  tail -1 "$work/compared"
done
requests=$((${#styles[@]} * ${#beats[@]} * ${#rates[@]}))
((status == 0)) && echo "ok: ${#builds[@]} builds give the same $requests beats within $bound float steps"
exit $status
