#!/usr/bin/env bash
# The same beats on both systems: renders requests with the Linux tarvo-ku
# and with tarvo-ku.exe under Wine and compares the stems sample by sample.
#   tools/ci/windows-compare.sh LINUX_BUILD WINDOWS_BUILD [--all]
# By default one beat per style; --all renders three per style (the figures
# in the README). Also checks that the Windows renderer writes names outside
# ASCII exactly as given.
set -euo pipefail
if (($# < 2)); then
  echo "usage: $0 LINUX_BUILD WINDOWS_BUILD [--all]" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "$1" && pwd)/cli/tarvo-ku
windows=$(cd "$2" && pwd)
wine_run=$windows/wine-run.sh
exe=$windows/cli/tarvo-ku.exe
for f in "$linux" "$exe" "$wine_run"; do
  [ -x "$f" ] || [ -f "$f" ] || { echo "FAIL: $f is missing" >&2; exit 1; }
done
# The promise across systems, in float steps at full scale (2^-24 each).
bound=8
beats=(7)
[ "${3:-}" = "--all" ] && beats=(1 7 4242)
styles=(soul orchestra stadium cold maximal industrial gospel)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/linux" "$work/windows"
for style in "${styles[@]}"; do
  for beat in "${beats[@]}"; do
    name=$style-$beat
    "$linux" render --sound "$style" --beat "$beat" --out "$work/linux/$name.wav" \
      --stems "$work/linux/$name" >/dev/null
    # Linux paths are Wine's drive Z:.
    "$wine_run" "$exe" render --sound "$style" --beat "$beat" --out "Z:$work/windows/$name.wav" \
      --stems "Z:$work/windows/$name" >/dev/null
  done
done
status=0
python3 "$top/tools/ci/compare_stems.py" --bound "$bound" "$work/linux" "$work/windows" || status=1

# A name outside ASCII arrives as UTF-16 and is written as given.
name=$'\xc3\xbc-\xc3\x9f-\xe6\x97\xa5\xe6\x9c\xac'  # ü-ß-日本
(cd "$work" && "$wine_run" "$exe" render --sound gospel --beat 3 --rate 8000 --out "$name.wav" \
  --stems "$name" >/dev/null 2>&1) || { echo "FAIL: tarvo-ku.exe could not write $name.wav"; status=1; }
for f in "$work/$name.wav" "$work/$name/Drums.wav"; do
  [ -s "$f" ] || { echo "FAIL: $f was not written"; status=1; }
done
# Two renders of the same beat give the same file, byte for byte.
(cd "$work" && "$wine_run" "$exe" render --sound gospel --beat 3 --rate 8000 --out again.wav >/dev/null 2>&1)
cmp -s "$work/$name.wav" "$work/again.wav" || { echo "FAIL: two renders differ"; status=1; }
((status == 0)) && echo "ok: Windows renders match Linux within $bound float steps"
exit $status
