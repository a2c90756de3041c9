#!/usr/bin/env bash
# Installs the built plug-ins for the current user:
#   tools/install-plugins.sh BUILD_DIR
# Linux: ~/.clap/Tarvo-Ku.clap and ~/.vst3/Tarvo-Ku.vst3
# macOS: ~/Library/Audio/Plug-Ins/CLAP and .../VST3
set -euo pipefail
if (($# != 1)); then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
plugins="$1/plugins"
for package in Tarvo-Ku.clap Tarvo-Ku.vst3; do
  if [ ! -e "$plugins/$package" ]; then
    echo "$plugins/$package is missing: build first (tools/build.sh $1)" >&2
    exit 1
  fi
done
case "$(uname -s)" in
  Darwin) clap_dir="$HOME/Library/Audio/Plug-Ins/CLAP"; vst3_dir="$HOME/Library/Audio/Plug-Ins/VST3" ;;
  *) clap_dir="$HOME/.clap"; vst3_dir="$HOME/.vst3" ;;
esac
mkdir -p "$clap_dir" "$vst3_dir"
# Replace, never merge: a bundle must not keep files of an older build.
rm -rf "$clap_dir/Tarvo-Ku.clap" "$vst3_dir/Tarvo-Ku.vst3"
cp -R "$plugins/Tarvo-Ku.clap" "$clap_dir/"
cp -R "$plugins/Tarvo-Ku.vst3" "$vst3_dir/"
echo "installed $clap_dir/Tarvo-Ku.clap"
echo "installed $vst3_dir/Tarvo-Ku.vst3"
