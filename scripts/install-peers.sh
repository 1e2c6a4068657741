#!/usr/bin/env bash
# Optional: installs the peer solvers that scripts/compare-peers.sh runs next to KESTAV
# (Debian packages, run as root). Neither the build nor the tests need them.
set -euo pipefail
packages=(r-cran-quantreg r-cran-conquer python3-sklearn)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
