#!/usr/bin/env bash
# Renders an audition page with the built tarvo-ku and checks it in headless
# Chromium (tools/ci/page_check.py); the screenshot is kept as an artefact.
#   tools/ci/page-check.sh BUILD_DIR [BEAT_LIST [--mix-only]]   (default 1-50)
# Each card offers its stems and MIDI too, mastered, unless --mix-only: a
# long page checks how the page holds many beats, and a short one every
# download (the suite's AuditionPageInChromium), at a fifth of the cost.
set -euo pipefail
if (($# < 1 || $# > 3)) || { (($# == 3)) && [ "$3" != --mix-only ]; }; then
  echo "usage: $0 BUILD_DIR [BEAT_LIST [--mix-only]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
beats=${2:-1-50}
top=$(cd "$(dirname "$0")/../.." && pwd)
cli="$build/cli/tarvo-ku"
[ -x "$cli" ] || { echo "FAIL: $cli is missing" >&2; exit 1; }

"$top/tools/ci/install-browser.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=(--stems "$work/stems" --midi "$work/midi" --master)
(($# == 3)) && files=()
"$cli" page --sound cold --beat "$beats" --out "$work/page" "${files[@]}" >/dev/null 2>"$work/log" ||
  { cat "$work/log" >&2; echo "FAIL: tarvo-ku page" >&2; exit 1; }
count=$(find "$work/page" -name '*.opus' | wc -l)
mkdir -p "$build/artefacts"
python3 "$top/tools/ci/page_check.py" "$work/page" "$count" 24 "$build/artefacts/audition-page.png"
