#!/usr/bin/env bash
# The main job: fits a quantile-regression lasso path with both solvers on the bundled
# mtcars data (mpg on ten predictors) and prints both paths side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTAV_TESTS=OFF > /dev/null
cmake --build build -j "$(nproc)" --target kestav_example > /dev/null
./build/kestav_example inst/extdata/mtcars.csv "${1:-0.5}"
