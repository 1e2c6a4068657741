#!/usr/bin/env bash
# Optional: installs the peer solvers that scripts/compare-peers.sh runs next to KESTAV
# (Debian packages, run as root). Neither the build nor the tests need them.
set -euo pipefail
bash "$(dirname "$0")/apt-install.sh" r-cran-quantreg r-cran-conquer python3-sklearn
