#!/usr/bin/env bash
# Installs the headless browser the audition-page check runs in (Debian 12:
# chromium, chromium-driver), unless it is there already.
set -euo pipefail
if command -v chromium >/dev/null && command -v chromedriver >/dev/null && command -v python3 >/dev/null; then
  exit 0
fi
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
  chromium chromium-driver python3 >/dev/null
