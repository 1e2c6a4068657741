#!/usr/bin/env bash
# Installs the R package from this tree into the library directory given (created if
# needed). The source package is built in a scratch directory, so that the tree stays free
# of objects. Logs are shown only on failure.
#
#   bash scripts/install-r-package.sh library-directory
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lib=$1
mkdir -p "$lib"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && R CMD build --no-build-vignettes --no-manual "$root" > build.log 2>&1) ||
  { cat "$work/build.log"; exit 1; }
R CMD INSTALL --library="$lib" "$work"/KESTAV_*.tar.gz > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
