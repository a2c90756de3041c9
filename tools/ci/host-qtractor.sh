#!/usr/bin/env bash
# Checks the CLAP plug-in in an independent host: Qtractor's plug-in scanner
# creates and initialises it and reads its ports and parameters.
#   tools/ci/host-qtractor.sh BUILD_DIR
# Qtractor prints CLAP|name|audio in:out|midi in:out|params in:out|flags|file|index|id.
# Its audio counts are the channels of the main input and output ports
# (auxiliary ports are not counted), so the stem layout shows as 0:2.
set -euo pipefail
if (($# != 1)); then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
plugin="$(cd "$1" && pwd)/plugins/Tarvo-Ku.clap"
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
[ -e "$plugin" ] || { echo "FAIL: $plugin is missing" >&2; exit 1; }

if [ ! -x "$scanner" ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq qtractor >/dev/null
fi
[ -x "$scanner" ] || { echo "FAIL: no Qtractor plug-in scanner at $scanner" >&2; exit 1; }

# The scanner prints nothing for a plug-in it cannot load, and exits 0.
output=$(echo "CLAP:$plugin" | QT_QPA_PLATFORM=offscreen timeout 60 "$scanner" 2>&1 || true)
echo "$output"
line=$(grep -m1 '^CLAP|' <<<"$output" || true)
if [ -z "$line" ]; then
  echo "FAIL: Qtractor did not list the plug-in" >&2
  exit 1
fi
IFS='|' read -r kind name audio midi params _ <<<"$line"
fail=0
check() {  # what, got, wanted
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1 is $2, expected $3" >&2
    fail=1
  fi
}
check "kind" "$kind" "CLAP"
check "name" "$name" "Tarvo-Ku"
check "audio in:out (main-port channels)" "$audio" "0:2"
check "note in:out" "$midi" "1:0"
check "parameters in:out" "$params" "6:0"
if ((fail)); then exit 1; fi
echo "OK: Qtractor lists Tarvo-Ku with no audio input, a stereo main output, one note input and 6 parameters"
