#!/usr/bin/env bash
# The same beats on both systems: renders requests with the Linux tarvo-ku
# and with tarvo-ku.exe under Wine and compares what they write.
#   tools/ci/windows-compare.sh LINUX_BUILD WINDOWS_BUILD [--all]
# By default one beat per style; --all renders three per style (the figures
# in the README). Mastered mixes, FLAC and Opus files are compared on three
# of the styles, info --measure on all, and an audition page of two beats.
# Also checks that the Windows renderer writes names outside ASCII exactly
# as given.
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
# The promise across systems: the same floats, bit for bit (the engine uses
# no float function of a C runtime). Mastered mixes and stems and 24-bit
# FLAC follow from the same floats, so they are bound the same way.
bound=0
master_bound=$bound
flac_bound=$bound
# Opus is lossy: a sample a step apart may tip one of the encoder's choices,
# so its files are bounded by how far below the music their difference lies.
# Measured 60 to 99 dB (identical where the inputs are); the coding error
# itself is about 20 to 25 dB down, and a wrong beat, level or rate is not
# even 0 dB down.
opus_snr=40
beats=(7)
[ "${3:-}" = "--all" ] && beats=(1 7 4242)
styles=(soul orchestra stadium cold maximal industrial gospel)
format_styles=(orchestra industrial gospel)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in linux windows; do
  mkdir -p "$work/$side/"{wav,master,flac,opus,info}
done
# Runs one request on both systems: $1 the output's place below each side's
# directory ({} where it goes), then the arguments. Linux paths are Wine's
# drive Z:. Standard output goes to the file named by STDOUT, if set.
both() {
  local place=$1
  shift
  local args=("$@") out_linux=/dev/null out_windows=/dev/null
  if [ -n "${STDOUT:-}" ]; then
    out_linux=$work/linux/$STDOUT
    out_windows=$work/windows/$STDOUT
  fi
  "$linux" "${args[@]//\{\}/$work/linux/$place}" >"$out_linux"
  "$wine_run" "$exe" "${args[@]//\{\}/Z:$work/windows/$place}" >"$out_windows"
}
for style in "${styles[@]}"; do
  for beat in "${beats[@]}"; do
    name=$style-$beat
    both "wav/$name" render --sound "$style" --beat "$beat" --out "{}.wav" --stems "{}"
    STDOUT=info/$name.json both "" info --sound "$style" --beat "$beat" --measure --master --json
  done
done
for style in "${format_styles[@]}"; do
  both "master/$style" render --sound "$style" --beat 7 --master --out "{}.wav" --stems "{}"
  both "flac/$style" render --sound "$style" --beat 7 --format flac --out "{}.flac" --stems "{}"
  both "opus/$style" render --sound "$style" --beat 7 --format opus --out "{}.opus"
done
both page page --sound cold --beat 1-2 --out "{}"  # Opus files and index.html

status=0
compare="python3 $top/tools/ci/compare_stems.py"
$compare --bound "$bound" "$work/linux/wav" "$work/windows/wav" || status=1
$compare --bound "$master_bound" "$work/linux/master" "$work/windows/master" || status=1
$compare --ext flac --bound "$flac_bound" "$work/linux/flac" "$work/windows/flac" || status=1
$compare --ext opus --snr "$opus_snr" "$work/linux/opus" "$work/windows/opus" || status=1
$compare --ext opus --snr "$opus_snr" "$work/linux/page" "$work/windows/page" || status=1
# Loudness before and after mastering, and the page, as printed.
for f in "$work/linux"/info/*.json "$work/linux/page/index.html"; do
  python3 "$top/tools/ci/compare_printed.py" "$f" "${f/\/linux\//\/windows\/}" || status=1
done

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
((status == 0)) && echo "ok: Windows renders match Linux within $bound float steps" \
  "($master_bound mastered, $flac_bound FLAC; Opus $opus_snr dB down; printed figures to their last digit)"
exit $status
