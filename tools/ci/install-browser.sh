#!/usr/bin/env bash
# Installs the headless browser the audition-page check runs in (Debian 12:
# chromium, chromium-driver), unless it is there already.
set -euo pipefail
if command -v chromium >/dev/null && command -v chromedriver >/dev/null && command -v python3 >/dev/null; then
  exit 0
fi
"$(dirname "$0")/../apt-install.sh" chromium chromium-driver python3 >/dev/null
