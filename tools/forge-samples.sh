#!/usr/bin/env bash
# Regenerates assets/samples/sample_set.tkc byte for byte from the Debian
# soundfont and the forge's own synthesis, and draws the contact sheet.
#   tools/forge-samples.sh [BUILD_DIR]     (default: build-forge)
# Listening renders and the contact sheet go to BUILD_DIR/output/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-forge}

# libjack-jackd2-dev satisfies libfluidsynth-dev's JACK dependency without
# removing a jackd2 installation.
packages=(cmake ninja-build g++ pkg-config libfluidsynth-dev libjack-jackd2-dev libsndfile1-dev
          musescore-general-soundfont-lossless python3-numpy python3-scipy python3-matplotlib)
"$(dirname "$0")/apt-install.sh" "${packages[@]}"

cmake -S "$top" -B "$dir" -G Ninja -DTARVOKU_BUILD_FORGE=ON >/dev/null
cmake --build "$dir" --target tarvoku_forge
mkdir -p "$dir/output/wav"
"$dir/assets/forge/tarvoku_forge" \
  --soundfont /usr/share/sounds/sf2/MuseScore_General_Full.sf2 \
  --manifest "$top/assets/samples/manifest.txt" \
  --out "$top/assets/samples/sample_set.tkc" \
  --wav-dir "$dir/output/wav" | tee "$dir/output/forge.log"
/usr/bin/python3 "$top/tools/contact_sheet.py" "$dir/output/wav" "$top/assets/samples/manifest.txt" "$dir/output/contact_sheet.png"
/usr/bin/python3 "$top/tools/contact_sheet.py" "$dir/output/wav" "$top/assets/samples/manifest.txt" "$dir/output/chops.png" --only chop --pitch
echo "contact sheets: $dir/output/contact_sheet.png, $dir/output/chops.png; listening renders: $dir/output/wav/family_*.wav"
