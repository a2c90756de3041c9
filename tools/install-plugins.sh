#!/usr/bin/env bash
# Installs the built plug-ins for the current user:
#   tools/install-plugins.sh BUILD_DIR [PREFIX]
# Linux: ~/.clap/Tarvo-Ku.clap and ~/.vst3/Tarvo-Ku.vst3
# macOS: ~/Library/Audio/Plug-Ins/CLAP and .../VST3
# The build's install rules do the work (cmake --install BUILD_DIR
# --component plugins); the folders are the cache variables
# TARVOKU_CLAP_INSTALL_DIR and TARVOKU_VST3_INSTALL_DIR. A cross build
# (Windows) has no user here: it installs only under a PREFIX given (or
# below DESTDIR), into PREFIX/Common Files/CLAP and .../VST3.
set -euo pipefail
if (($# < 1 || $# > 2)); then
  echo "usage: $0 BUILD_DIR [PREFIX]" >&2
  exit 2
fi
plugins="$1/plugins"
for package in Tarvo-Ku.clap Tarvo-Ku.vst3; do
  if [ ! -e "$plugins/$package" ]; then
    echo "$plugins/$package is missing: build first (tools/build.sh $1)" >&2
    exit 1
  fi
done
cmake --install "$1" --component plugins ${2:+--prefix "$2"}
