#!/usr/bin/env bash
# Checks Tarvo-Ku in Ardour 7 (VST3; Ardour 7.3 has no CLAP):
#   1. Ardour's VST3 scanner finds the plug-in in BUILD_DIR/plugins/Tarvo-Ku.vst3;
#   2. Ardour's headless session tool exports 8 s of the instrument on a track,
#      transport rolling, after the session has run a few seconds in real time
#      the way a session does before a bounce; the WAV must carry the beat from
#      its first second on, with no silent second anywhere;
#   3. when Ardour's export tells the plug-in it renders offline, the same
#      export straight after creating the session, with no time for the first
#      render to finish in real time, must hold the beat from the first second too.
# Each export (32-bit float WAV) must equal the CLI's render of the same beat,
# tempo and rate sample for sample; only subnormal values may come out as
# zero, since Ardour flushes them on its threads (ours has none). Ardour 7.3
# now and then writes a few corrupt samples while reporting success, so an
# export that differs is tried again, as one that crashed is.
# usage: tools/ci/host-ardour.sh BUILD_DIR  (KEEP_WORK=1 keeps the work folder in $TMPDIR)
set -euo pipefail

build=$(cd "${1:?usage: host-ardour.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bundle=$build/plugins/Tarvo-Ku.vst3
[ -d "$bundle" ] || { echo "host-ardour: no bundle at $bundle" >&2; exit 1; }

cli=$build/cli/tarvo-ku
[ -x "$cli" ] || { echo "host-ardour: no CLI at $cli" >&2; exit 1; }

if ! command -v ardour7-lua >/dev/null || ! command -v sox >/dev/null || ! command -v python3 >/dev/null; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq ardour sox python3
fi
ardour_lib=/usr/lib/ardour7
scanner=$ardour_lib/ardour-vst3-scanner

work=$(mktemp -d "${TMPDIR:-/tmp}/tarvoku-ardour.XXXXXX")
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
mkdir -p "$work/vst3" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME/ardour7/export"
# The export format the comparison needs: 32-bit float, no dither.
cp "$here/ardour/float-wav.format" "$here/ardour/float-wav.preset" "$XDG_CONFIG_HOME/ardour7/export/"
float_preset=0d7e4b8c-2a91-4f65-b3c8-91e6a5f2c047
cp -r "$bundle" "$work/vst3/"
# Ardour only trusts a scan result whose cache file is strictly newer (in
# whole seconds) than the library, so the copy must not be from this second.
find "$work/vst3" -name 'Tarvo-Ku.so' -exec touch -d "@$(( $(date +%s) - 10 ))" {} +

echo "host-ardour: scanning"
scan_log=$work/scan.log
LD_LIBRARY_PATH=$ardour_lib timeout 120 "$scanner" -v -f "$work/vst3/Tarvo-Ku.vst3" >"$scan_log" 2>&1 || true
if ! grep -q "Found Plugin: Tarvo-Ku" "$scan_log"; then
  cat "$scan_log" >&2
  echo "host-ardour: FAIL: the scanner did not find Tarvo-Ku" >&2
  exit 1
fi
grep -E "Found Plugin|n_busses|bus:" "$scan_log" | sed 's/^/  /'

seconds=8
rate=48000
bpm=120
# "Cold 808": its synthesiser pad sounds from the first bar on.
sound=3

# The comparison itself, on small WAVs: corrupt samples fail, flushed subnormals pass.
python3 "$here/compare_wav_test.py" || { echo "host-ardour: FAIL: the WAV comparison is broken" >&2; exit 1; }

# The same beat from the CLI: Ardour's export starts at the loop's frame 0.
reference=$work/reference.wav
"$cli" render --sound "$sound" --beat 1 --tempo "$bpm" --rate "$rate" --out "$reference" >/dev/null 2>&1 || {
  echo "host-ardour: FAIL: the CLI could not render the reference" >&2
  exit 1
}

# One export; Ardour 7.3 now and then aborts in its own teardown after a good
# export or writes corrupt samples, so a run counts only when it printed
# "run_export: true", the WAV has every frame and it equals the reference.
# Up to three tries.
export_beat() {  # name wait-seconds -> prints the WAV path
  local name=$1 wait=$2 try out
  for try in 1 2 3; do
    rm -rf "$work/$name"
    out=$work/$name.try$try.log
    TARVOKU_DEBUG_LOG=$work/$name.debug.log VST3_PATH=$work/vst3 \
      timeout 120 ardour7-lua "$here/ardour/render.lua" "$work/$name" Tarvo-Ku "$seconds" "$bpm" "$wait" "$sound" \
        "$float_preset" >"$out" 2>&1 || true
    local wav=$work/$name/out/render.wav
    if grep -q "run_export: true" "$out" && [ -f "$wav" ] && [ "$(soxi -s "$wav" 2>/dev/null)" -eq $((seconds * rate)) ]; then
      if python3 "$here/compare_wav.py" "$wav" "$reference" >"$work/$name.compare$try.log" 2>&1; then
        sed 's/^/  /' "$work/$name.compare$try.log" >&2
        echo "$wav"
        return 0
      fi
      echo "host-ardour: $name try $try differs from the CLI render:" >&2
      sed 's/^/  /' "$work/$name.compare$try.log" >&2
      continue
    fi
    echo "host-ardour: $name try $try did not finish cleanly:" >&2
    tail -5 "$out" >&2
  done
  return 1
}

# RMS level in dB of one stretch of the WAV (overall, both channels).
rms_db() {  # wav start length
  sox "$1" -n trim "$2" "$3" stats 2>&1 | awk '/^RMS lev dB/ {print $4; exit}'
}

# Every quarter of the first second and every second after must carry sound
# well above dither level: a beat that arrives late leaves the start silent.
check_sound() {  # label wav
  local label=$1 wav=$2 s q rms bad=0
  for q in 0 0.25 0.5 0.75; do
    rms=$(rms_db "$wav" "$q" 0.25)
    printf '  %s at %s s (0.25 s): RMS %s dB\n' "$label" "$q" "$rms"
    awk -v r="$rms" 'BEGIN { exit !(r != "" && r != "-inf" && r + 0 > -50) }' || bad=1
  done
  for ((s = 1; s < seconds; s++)); do
    rms=$(rms_db "$wav" "$s" 1)
    printf '  %s second %d: RMS %s dB\n' "$label" "$s" "$rms"
    awk -v r="$rms" 'BEGIN { exit !(r != "" && r != "-inf" && r + 0 > -50) }' || bad=1
  done
  if ((bad)); then
    echo "host-ardour: FAIL: $label export has a silent stretch" >&2
    return 1
  fi
}

status=0
echo "host-ardour: export after 3 s of real-time running"
if wav=$(export_beat waited 3); then
  check_sound waited "$wav" || status=1
else
  echo "host-ardour: FAIL: no clean export after three tries" >&2
  status=1
fi

# Does Ardour say it renders offline? The plug-in's debug log records the
# processing mode of setupProcessing and of the process calls.
if [ -f "$work/waited.debug.log" ]; then
  sed 's/^/  plug-in: /' "$work/waited.debug.log"
fi
if grep -qE "processMode=2" "$work/waited.debug.log" 2>/dev/null; then
  echo "host-ardour: Ardour reports offline processing during export; export without the wait"
  if wav=$(export_beat immediate 0); then
    check_sound immediate "$wav" || status=1
  else
    echo "host-ardour: FAIL: no clean export without the wait after three tries" >&2
    status=1
  fi
else
  echo "host-ardour: Ardour did not report offline processing; the export without the wait is not checked"
fi

if ((status == 0)); then echo "host-ardour: OK"; fi
exit $status
