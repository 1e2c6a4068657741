#!/usr/bin/env bash
# The main job of the R package: installs the dependencies and the package (into a private
# library), runs the worked example inst/examples/boston.R (Boston housing data and a
# simulated high-dimensional design: paths, cross-validation, summaries) and writes the
# path and cross-validation plots as PNG files, whose names it prints.
#
#   bash scripts/example-r.sh [output-directory]     (default: build-r/example-output)
#
# KESTAV_R_LIB chooses the library the package is installed into (default: build-r/library).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh
lib=${KESTAV_R_LIB:-$root/build-r/library}
out=${1:-$root/build-r/example-output}
mkdir -p "$out"
bash scripts/install-r-package.sh "$lib"
R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript "$root/inst/examples/boston.R" "$out"
